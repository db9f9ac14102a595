// Lays out flexbox trees (the JSON of tests/tools/flexbox) with libs/flexbox and prints every
// node's layout, for the tree reducer (tests/tools/flexbox/reduce-trees.mjs):
//
//   qx_flexbox_layout trees.json > layouts.json
//
// Output: one array per tree of [left, top, width, height] rows in depth-first order, null for
// undefined values and the strings "inf"/"-inf" for infinite ones, or the string "error: ..." for a tree that cannot be
// built.

#include "FlexboxTreeJson.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s trees.json\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  if (!in || doc.HasParseError() || !doc.IsArray()) {
    std::fprintf(stderr, "%s: not a JSON array of trees\n", argv[1]);
    return 1;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
  out.StartArray();
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    flexboxtest::JsonTree tree(doc[i]);
    if (!tree.Error().empty()) {
      out.String(("error: " + tree.Error()).c_str());
      continue;
    }
    tree.Layout();
    out.StartArray();
    for (const auto& row : tree.Results()) {
      out.StartArray();
      for (float value : row) {
        if (QxFlexIsUndefined(value)) {
          out.Null();
        } else if (!std::isfinite(value)) {
          out.String(value > 0 ? "inf" : "-inf");  // a fault of the library: never equal to yoga's
        } else {
          out.Double(value);
        }
      }
      out.EndArray();
    }
    out.EndArray();
  }
  out.EndArray();
  std::fwrite(buffer.GetString(), 1, buffer.GetSize(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
