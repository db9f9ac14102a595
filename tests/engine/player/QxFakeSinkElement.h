#pragma once
// Elements the player's tests stand in with: a subclass of GStreamer's "fakesink" registered under
// a name of the test's own, so that the player builds it as it builds a real sink.

#include <gst/gst.h>

// Registers the subclass typeName of fakesink as the element elementName (rank none), with the
// class set-up and instance set-up given (either may be null) and, when interfaceInfo is given, the
// interface interfaceType; true once registered. The type is made once per process and name: call
// it again freely.
inline bool QxRegisterFakeSinkElement(const char* elementName, const char* typeName, GClassInitFunc classInit,
                                      GInstanceInitFunc instanceInit, GType interfaceType = G_TYPE_INVALID,
                                      const GInterfaceInfo* interfaceInfo = nullptr) {
  gst_init(nullptr, nullptr);
  if (GstPluginFeature* known = gst_registry_lookup_feature(gst_registry_get(), elementName)) {
    gst_object_unref(known);
    return true;
  }
  GstElementFactory* fake = gst_element_factory_find("fakesink");
  if (fake == nullptr) return false;
  auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(fake)));
  gst_object_unref(fake);
  if (loaded == nullptr) return false;
  const GType parent = gst_element_factory_get_element_type(loaded);
  gst_object_unref(loaded);
  GTypeQuery query;
  g_type_query(parent, &query);
  const GType type = g_type_register_static_simple(parent, typeName, query.class_size, classInit, query.instance_size,
                                                   instanceInit, static_cast<GTypeFlags>(0));
  if (interfaceInfo != nullptr) g_type_add_interface_static(type, interfaceType, interfaceInfo);
  return gst_element_register(nullptr, elementName, GST_RANK_NONE, type) == TRUE;
}
