// Composition and timeline streams: the schema's identity, the framing's every failure with its
// log text, and the limits. Fixtures are made at test time by tests/tools/make_composition_fixtures.py
// (protoc for the message bodies, Python for headers, checksums and raw splices).

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QxCompositionFixtures.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEFilterStream.h"

namespace {

using CQXAEFilterUtilities::MemoryIStream;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Captured lines under any other tag are dropped by FramingLines, so the expected texts in these
// tests speak for this tag alone.
constexpr const char* kTag = "QxAEFilterUtilities";

using Fixtures = qxtest::CompositionFixtures;

// What the framing logged under its own tag, in order.
std::vector<std::string> FramingLines(const qxtest::LogCapture& log) {
  // The severity check is an EXPECT, so a line with the wrong severity fails the test but is still
  // returned, and the caller's comparison of texts still runs. The order of the lines is kept
  // because callers compare whole vectors; an extra or repeated line therefore fails as well as a
  // missing one.
  std::vector<std::string> lines;
  for (const qxtest::CapturedLine& line : log.Lines()) {
    if (line.tag != kTag) continue;
    EXPECT_EQ(line.severity, CQXLogSeverity::Error) << line.message;
    lines.push_back(line.message);
  }
  return lines;
}

// ---- The schema ----

TEST(CompositionSchema, FileDescriptorIsTheFormats) {
  // Any generated message leads to the same FileDescriptor; AELayout is just the way in.
  const FileDescriptor* file = aefilter::AELayout::descriptor()->file();
  EXPECT_EQ(file->name(), "AEFilter.proto");
  EXPECT_EQ(file->package(), "aefilter");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_TRUE(file->options().has_optimize_for());
  EXPECT_EQ(file->options().optimize_for(), google::protobuf::FileOptions::SPEED);

  // What protoc embeds in the generated code, less the json_name entries it adds on its own.
  google::protobuf::FileDescriptorProto proto;
  // CopyTo has to come first, because CopyJsonNameTo fills in names on field entries that already
  // exist in the proto. The loop after it then removes them. It visits the fields of top-level
  // messages, so a json_name inside a nested message type would stay and be counted in the size
  // below.
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);
  for (google::protobuf::DescriptorProto& message : *proto.mutable_message_type()) {
    for (google::protobuf::FieldDescriptorProto& field : *message.mutable_field()) field.clear_json_name();
  }
  // The serialized size moves when a declaration is added or removed, or when a name changes
  // length. A rename of equal length leaves it alone, which is one reason the message and enum
  // names are compared separately below.
  EXPECT_EQ(proto.ByteSizeLong(), 8919u);

  const std::vector<std::string> messages = {"AEVector2",
                                             "AEVector",
                                             "AEColor",
                                             "AETransform",
                                             "AEKeyPair",
                                             "AETextInfo",
                                             "AEMaskVertex",
                                             "AEMask",
                                             "AEEffectParam",
                                             "AEEffect",
                                             "AELayer",
                                             "AECamera",
                                             "AELight",
                                             "AETrackIdentifier",
                                             "AEComposition",
                                             "AESource",
                                             "AELayout",
                                             "AEKeytimeEase",
                                             "AEKeytime",
                                             "AETrack",
                                             "AEMarker",
                                             "AETimeline",
                                             "AEShapeRect",
                                             "AEShapeEllipse",
                                             "AEShapeFill",
                                             "AEDashData",
                                             "AEShapeStroke",
                                             "AEShapeGradientAlphaStop",
                                             "AEShapeGradientColorStop",
                                             "AEGradientColors",
                                             "AEShapeGradientPart",
                                             "AEShapePath",
                                             "AEShapePathKeytime",
                                             "AEShapeRepeater",
                                             "AEShapeVariant",
                                             "AEShapeGroup"};
  // This has to be an ASSERT: the loop indexes the expected list by the file's count, so a longer
  // file would read past the end of the vector. The comparison goes by index, so the declaration
  // order in the schema matters too.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(messages.size()));
  for (int i = 0; i < file->message_type_count(); ++i) EXPECT_EQ(file->message_type(i)->name(), messages[i]);

  // Each enum with its declared range, first declared value (the default) first.
  struct EnumRange {
    // The first and last numbers are enough to describe an enum here, because the loop below
    // requires its values to be consecutive and declared in ascending order.
    const char* name;
    int first;
    int last;
  };
  const std::vector<EnumRange> enums = {
      {"AESourceType", 0, 9},   {"AEJustificationType", -1, 2}, {"AELightType", 0, 3},
      {"AEBinding", 0, 33},     {"AEDataType", 0, 6},           {"AEIType", 0, 3},
      {"AELineCap", 1, 3},      {"AELineJoin", 1, 3},           {"AECompositeOrder", 1, 2},
      {"AEWindingOrder", 0, 1}, {"AEFillRule", 1, 2},           {"AEGradientType", 1, 2},
      {"AEDashType", 1, 3},     {"AEShapeType", 0, 8}};
  ASSERT_EQ(file->enum_type_count(), static_cast<int>(enums.size()));
  for (int i = 0; i < file->enum_type_count(); ++i) {
    const google::protobuf::EnumDescriptor* type = file->enum_type(i);
    EXPECT_EQ(type->name(), enums[i].name);
    // The count follows from the range: -1 to 2 gives 2 - (-1) + 1 = 4 values, which must then be
    // numbered -1, 0, 1, 2 in that order. A gap, an alias or a reordering fails either here or in
    // the loop.
    ASSERT_EQ(type->value_count(), enums[i].last - enums[i].first + 1) << type->name();
    for (int v = 0; v < type->value_count(); ++v) EXPECT_EQ(type->value(v)->number(), enums[i].first + v);
  }
}

// The required sets are what decides whether a stream parses; the byte count above cannot tell a
// required field from an optional one.
TEST(CompositionSchema, RequiredFieldsAreTheFormats) {
  // Each entry lists the required field names in declaration order, separated by single spaces,
  // with an empty string for a message that has none. The names keep the schema's own spelling and
  // case (FOV, fontSize), not the lowercase form of the C++ accessors.
  const std::map<std::string, std::string> required = {
      {"AEVector2", "x y"},
      {"AEVector", "x y z"},
      {"AEColor", "alpha red green blue"},
      {"AETransform", "anchorPoint scale position orientation rotationX rotationY rotationZ opacity"},
      {"AEKeyPair", "key value"},
      {"AETextInfo", "justification fontSize fontColor fontName isPointText"},
      {"AEMaskVertex", "x y tan_in_x tan_in_y tan_out_x tan_out_y"},
      {"AEMask", "is_closed mask_source_id"},
      {"AEEffectParam", "name"},
      {"AEEffect", ""},
      {"AELayer", "name id sourceid transform acceptsshadows acceptslights castsshadows"},
      {"AECamera", "name transform FOV id"},
      {"AELight", "name transform type color castsshadows parentname id"},
      {"AETrackIdentifier", "targetid binding"},
      {"AEComposition", "name width height defaultcameradistance"},
      {"AESource", "uid srctype"},
      {"AELayout", "activecomp"},
      {"AEKeytimeEase", "speedIn influenceIn speedOut influenceOut"},
      {"AEKeytime", "datatype timeOffset inttype"},
      {"AETrack", "binding targetid targetname"},
      {"AEMarker", "starttime duration name"},
      {"AETimeline", ""},
      {"AEShapeRect", "name position size roundness"},
      {"AEShapeEllipse", "name position size"},
      {"AEShapeFill", "name opacity"},
      {"AEDashData", "type value"},
      {"AEShapeStroke", "name opacity strokeWidth"},
      {"AEShapeGradientAlphaStop", "location midpoint opacity"},
      {"AEShapeGradientColorStop", "location midpoint color"},
      {"AEGradientColors", ""},
      {"AEShapeGradientPart", "type startPoint endPoint"},
      {"AEShapePath", "name winding is_closed"},
      {"AEShapePathKeytime", ""},
      {"AEShapeRepeater", "name copies offset order anchorPoint position scale rotation startOpacity endOpacity"},
      {"AEShapeVariant", "type"},
      {"AEShapeGroup", "name"}};
  const FileDescriptor* file = aefilter::AELayout::descriptor()->file();
  // With equal sizes, and at() throwing for a message that has no entry, the map and the schema
  // must name the same messages. An entry left over after a rename cannot go unnoticed.
  ASSERT_EQ(required.size(), static_cast<size_t>(file->message_type_count()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* message = file->message_type(i);
    std::string names;
    for (int f = 0; f < message->field_count(); ++f) {
      if (!message->field(f)->is_required()) continue;
      // The separator goes in front of each name but the first, giving "x y" with no trailing
      // space to upset the exact comparison.
      names += (names.empty() ? "" : " ") + message->field(f)->name();
    }
    EXPECT_EQ(names, required.at(message->name())) << message->name();
  }
}

TEST(CompositionSchema, AbsentFieldsReadTheirEnumsFirstValue) {
  // Reading through an unset submessage yields its default instance, so these chains work on an
  // empty layer. In proto2 the default of an enum is its first declared value, not zero: the
  // justification reads as -1 here, and the line caps, which start at 1, have no zero to fall back
  // on.
  const aefilter::AELayer layer;
  EXPECT_EQ(layer.textinfo().justification(), aefilter::AE_TEXT_UNSUPPORTED);
  EXPECT_EQ(layer.textinfo().fontcolor().alpha(), 0.0);
  const aefilter::AEShapeStroke stroke;
  EXPECT_EQ(stroke.linecap(), aefilter::AE_LINE_CAP_BUTT);
  EXPECT_EQ(stroke.linejoin(), aefilter::AE_LINE_JOIN_MITER);
  EXPECT_EQ(stroke.compositeorder(), aefilter::AE_COMPOSITE_ORDER_BELOW);
  EXPECT_EQ(aefilter::AEShapeFill().fillrule(), aefilter::AE_FILL_RULE_NON_ZERO_WINDING);
  EXPECT_EQ(aefilter::AEShapeRect().winding(), aefilter::AE_WINDING_ORDER_FORWARD);
  EXPECT_EQ(aefilter::AEShapeVariant().repeater().order(), aefilter::AE_COMPOSITE_ORDER_BELOW);
  EXPECT_EQ(aefilter::AESource().srctype(), aefilter::AE_COMP_SRC);
  EXPECT_EQ(aefilter::AELight().type(), aefilter::AE_LIGHT_PARALLEL);
}

// ---- protoc's raw decoding against our parse ----

// One line of `protoc --decode_raw`: "N: value" or "N { ... }".
struct RawField {
  // When nested is set, children holds the content and value stays empty. Otherwise value is the
  // text after "N: " exactly as printed, so strings keep their surrounding quotes.
  int number = 0;
  std::string value;
  bool nested = false;
  std::vector<RawField> children;
};

// The recursion shares one stream: a nested call consumes lines up to and including its own "}",
// and the caller goes on with the next sibling. The lines "1 {", "2: 5", "}", "3: 7" give field 1
// with one child, then field 3. At the top level the end of the text ends the loop.
std::vector<RawField> ParseRaw(std::istringstream& text) {
  std::vector<RawField> fields;
  std::string line;
  while (std::getline(text, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line == "}") break;
    RawField field;
    // stoi stops at the first character that is not a digit, so the same call reads 12 from "12 {"
    // and from "12: 5". A line that does not begin with a number makes it throw.
    field.number = std::stoi(line);
    // A printed string ends in a quote, so a brace as the last character can only open a message.
    if (line.back() == '{') {
      field.nested = true;
      field.children = ParseRaw(text);
    } else {
      // The search finds the first ": ", the one after the field number, so a colon and space
      // inside a quoted text stay part of the value.
      field.value = line.substr(line.find(": ") + 2);
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Base 0 lets the prefix decide. protoc prints varints in decimal but fixed 32-bit and 64-bit
// values in hexadecimal with 0x, and both forms arrive here.
uint64_t RawNumber(const std::string& text) { return std::stoull(text, nullptr, 0); }

// Declared ahead because the two functions call each other: ExpectMatches hands over each value,
// and ExpectValueMatches comes back here for a nested message.
void ExpectMatches(const Message& message, const std::vector<RawField>& raw, const std::string& path);

// The index counts for repeated fields alone; a singular field ignores it. An ASSERT in here or in
// ExpectMatches leaves just that one call, so the caller still compares the remaining fields.
void ExpectValueMatches(const Message& message, const FieldDescriptor* field, int index, const RawField& raw,
                        const std::string& path) {
  const Reflection* reflection = message.GetReflection();
  const bool repeated = field->is_repeated();
  // The path grows with each level, as in AELayout.activecomp.name, with the index in brackets
  // after a repeated field, so a failure deep in the tree names the exact value.
  const std::string where = path + "." + field->name() + (repeated ? "[" + std::to_string(index) + "]" : "");
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    const Message& child =
        repeated ? reflection->GetRepeatedMessage(message, field, index) : reflection->GetMessage(message, field);
    if (raw.nested) {
      ExpectMatches(child, raw.children, where);
    } else {
      // protoc shows an empty message as an empty string.
      EXPECT_EQ(raw.value, "\"\"") << where;
      EXPECT_EQ(child.ByteSizeLong(), 0u) << where;
    }
    return;
  }
  // protoc shows a text that happens to be a valid encoding (such as "placeholder") as a message;
  // the fixtures' texts are chosen not to be, and to need no escapes.
  ASSERT_FALSE(raw.nested) << where << " was decoded as a message";
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      const int32_t value =
          repeated ? reflection->GetRepeatedInt32(message, field, index) : reflection->GetInt32(message, field);
      // A negative int32 goes on the wire sign-extended to 64 bits, and protoc, not knowing the
      // type, prints it unsigned: -1 appears as 18446744073709551615. Widening through int64_t
      // gives the same number. This holds for plain int32, not for the zigzag form of sint32.
      EXPECT_EQ(RawNumber(raw.value), static_cast<uint64_t>(static_cast<int64_t>(value))) << where;
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32:
      // The uint32, bool and double cases use the singular getters. Reflection treats such a
      // getter on a repeated field as a fatal usage error, so a repeated field of one of these
      // types needs the branch that the int32 case has.
      EXPECT_EQ(RawNumber(raw.value), reflection->GetUInt32(message, field)) << where;
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      EXPECT_EQ(RawNumber(raw.value), reflection->GetBool(message, field) ? 1u : 0u) << where;
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const int value =
          repeated ? reflection->GetRepeatedEnumValue(message, field, index) : reflection->GetEnumValue(message, field);
      // Enums travel as int32 varints, so a declared value of -1 needs the same sign extension as
      // above. GetEnumValue gives the number itself.
      EXPECT_EQ(RawNumber(raw.value), static_cast<uint64_t>(static_cast<int64_t>(value))) << where;
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      const float value =
          repeated ? reflection->GetRepeatedFloat(message, field, index) : reflection->GetFloat(message, field);
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof(bits));
      // protoc shows a float as its raw 32 bits, so the comparison is between bit patterns: 1.5f
      // is 0x3fc00000. No tolerance is involved, and 0 and -0 count as different. Doubles below
      // work the same way with 64 bits.
      EXPECT_EQ(RawNumber(raw.value), bits) << where;
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      const double value = reflection->GetDouble(message, field);
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof(bits));
      EXPECT_EQ(RawNumber(raw.value), bits) << where;
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      const std::string value =
          repeated ? reflection->GetRepeatedString(message, field, index) : reflection->GetString(message, field);
      EXPECT_EQ(raw.value, "\"" + value + "\"") << where;
      break;
    }
    default:
      // The 64-bit integer types end up here. Messages have returned before the switch, so a
      // schema that gains a new scalar type fails loudly instead of going unchecked.
      ADD_FAILURE() << where << ": a type the schema does not use";
  }
}

// Every field protoc saw is a declared field holding the same values, and every field set in the
// message was on the wire.
void ExpectMatches(const Message& message, const std::vector<RawField>& raw, const std::string& path) {
  const Descriptor* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  // protoc prints an unpacked repeated field as one entry per element, in wire order. Grouping by
  // number while keeping that order lets the i-th entry stand for element i, even when other
  // fields lie between them. A packed field would print as a single entry and fail the count
  // below.
  std::map<int, std::vector<const RawField*>> byNumber;
  for (const RawField& field : raw) byNumber[field.number].push_back(&field);
  for (const auto& [number, fields] : byNumber) {
    const FieldDescriptor* field = descriptor->FindFieldByNumber(number);
    ASSERT_NE(field, nullptr) << path << ": field " << number << " is not declared";
    // A singular field counts as 1 or 0, so one that appears twice on the wire fails the
    // comparison, although protobuf would accept it and keep a single result.
    const size_t count = field->is_repeated() ? static_cast<size_t>(reflection->FieldSize(message, field))
                                              : (reflection->HasField(message, field) ? 1u : 0u);
    ASSERT_EQ(count, fields.size()) << path << "." << field->name();
    for (size_t i = 0; i < fields.size(); ++i) {
      ExpectValueMatches(message, field, static_cast<int>(i), *fields[i], path);
    }
  }
  std::vector<const FieldDescriptor*> present;
  // This is the reverse direction. The loop above starts from the wire and cannot notice a field
  // that is set in the message without having been there; ListFields returns the set fields,
  // non-empty repeated ones included.
  reflection->ListFields(message, &present);
  for (const FieldDescriptor* field : present) {
    EXPECT_EQ(byNumber.count(field->number()), 1u) << path << "." << field->name() << " was not on the wire";
  }
  // Checked for each message the walk enters, because unknown fields are stored in the message
  // where they occurred and not gathered at the root.
  EXPECT_EQ(reflection->GetUnknownFields(message).field_count(), 0) << path;
}

std::vector<RawField> DecodeRaw(const std::string& bodyFixture) {
  // --decode_raw reads a bare message from its standard input, so the fixture named here must hold
  // the body without magic, version or checksum. The redirection is why the command goes through a
  // shell, and why both paths are quoted.
  const qxtest::CommandResult result = qxtest::Run(qxtest::ShellQuote(QX_PROTOC) + " --decode_raw < " +
                                                   qxtest::ShellQuote(Fixtures::Get().Path(bodyFixture)));
  EXPECT_EQ(result.status, 0);
  std::istringstream text(result.output);
  return ParseRaw(text);
}

TEST(CompositionSchema, ProtocRawDecodingMatchesTheParseFieldByField) {
  const std::string layoutBytes = Fixtures::Get().Read("layout_2_12.bin");
  MemoryIStream layoutStream(layoutBytes.data(), layoutBytes.size());
  aefilter::AELayout layout;
  ASSERT_TRUE(CQXAEFilterUtilities::ParseLayoutStream(layout, layoutStream));
  const std::vector<RawField> rawLayout = DecodeRaw("layout.body");
  // An empty decoding would make ExpectMatches report each set field as missing from the wire.
  // Stopping here points at the decoding step instead.
  ASSERT_FALSE(rawLayout.empty());
  ExpectMatches(layout, rawLayout, "AELayout");
  // Spot checks that the walk above reached the depths it claims to.
  EXPECT_EQ(layout.activecomp().layer(1).shapelayer().child(0).shapegroup().child(3).stroke().dashes(1).value(), 1.5f);
  EXPECT_EQ(layout.activecomp().layer(0).textinfo().justification(), aefilter::AE_TEXT_UNSUPPORTED);
  EXPECT_EQ(layout.sources(0).srctype(), aefilter::AE_FONT_SRC);

  const std::string timelineBytes = Fixtures::Get().Read("timeline_2_15.bin");
  MemoryIStream timelineStream(timelineBytes.data(), timelineBytes.size());
  aefilter::AETimeline timeline;
  ASSERT_TRUE(CQXAEFilterUtilities::ParseTimelineStream(timeline, timelineStream));
  ExpectMatches(timeline, DecodeRaw("timeline.body"), "AETimeline");
  EXPECT_EQ(timeline.tracks(5).binding(), aefilter::BINDING_MAX);
  EXPECT_EQ(timeline.tracks(2).targetname(), "");
  // targetname is required in AETrack, so an empty name still has to be on the wire. Value and
  // presence are checked separately because an absent string would also read as empty.
  EXPECT_TRUE(timeline.tracks(2).has_targetname());
}

// Values the schema does not declare stay among the unknown fields: harmless in optional fields
// and in undeclared field numbers (the stream parses), fatal in required enum fields (the framing
// table below).
TEST(CompositionSchema, UndeclaredValuesAndFieldsAreKeptAsUnknown) {
  aefilter::AELayout layout;
  {
    const std::string bytes = Fixtures::Get().Read("layout_line_cap_7.bin");
    MemoryIStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(CQXAEFilterUtilities::ParseLayoutStream(layout, stream));
  }
  // The reference points into layout, so the checks on it have to be finished before the next
  // parse writes to the same object.
  const aefilter::AEShapeStroke& stroke =
      layout.activecomp().layer(1).shapelayer().child(0).shapegroup().child(3).stroke();
  // The declared caps run from 1 to 3. For the undeclared 7 proto2 leaves the field unset, the
  // getter falls back to the default, and the number itself remains readable as a varint in the
  // unknown set.
  EXPECT_FALSE(stroke.has_linecap());
  EXPECT_EQ(stroke.linecap(), aefilter::AE_LINE_CAP_BUTT);
  ASSERT_EQ(stroke.GetReflection()->GetUnknownFields(stroke).field_count(), 1);
  EXPECT_EQ(stroke.GetReflection()->GetUnknownFields(stroke).field(0).varint(), 7u);

  {
    const std::string bytes = Fixtures::Get().Read("layout_unknown_fields.bin");
    MemoryIStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(CQXAEFilterUtilities::ParseLayoutStream(layout, stream));
  }
  const aefilter::AELayer& layer = layout.activecomp().layer(0);
  const google::protobuf::UnknownFieldSet& unknown = layer.GetReflection()->GetUnknownFields(layer);
  // Unknown fields are kept in the order they were read, which is what makes the indexed checks
  // below meaningful. The name check shows that the declared fields around them were still taken
  // up.
  ASSERT_EQ(unknown.field_count(), 2);
  EXPECT_EQ(unknown.field(0).number(), 2);
  EXPECT_EQ(unknown.field(1).number(), 17);
  EXPECT_EQ(layer.name(), "title");

  aefilter::AETimeline timeline;
  const std::string bytes = Fixtures::Get().Read("timeline_keytime_field_4.bin");
  MemoryIStream stream(bytes.data(), bytes.size());
  ASSERT_TRUE(CQXAEFilterUtilities::ParseTimelineStream(timeline, stream));
  const aefilter::AEKeytime& keytime = timeline.tracks(0).keytimes(1);
  ASSERT_EQ(keytime.GetReflection()->GetUnknownFields(keytime).field_count(), 1);
  EXPECT_EQ(keytime.GetReflection()->GetUnknownFields(keytime).field(0).number(), 4);
  EXPECT_EQ(keytime.inttype(), aefilter::AE_INTERP_LINEAR);
}

// ---- Framing ----

enum class Kind { Layout, Timeline };

// It cannot be -1, since tellg returns that for a failed stream and some rows expect exactly that
// after a header read that succeeded.
constexpr std::streamoff kHeaderFails = -2;

// parses and messageAt are independent: a header can be read successfully and the message behind
// it still be refused, as in the rows that pair false with 12 or 44. For a row that does not
// parse, count is not looked at.
struct FramingCase {
  const char* fixture;
  Kind kind;
  bool parses;
  // What the framing logs, or null for nothing.
  const char* log;
  // Where ReadStreamHeader leaves the stream (-1: in a failed state), or kHeaderFails.
  std::streamoff messageAt;
  // Sources of a parsed layout, tracks of a parsed timeline.
  int count;
};

// The offsets follow from the header's layout: 4 is the magic alone, 12 adds two 4-byte version
// words, and 44 adds the 32-byte checksum that MINOR 12 and later carry. That is why layout_2_11
// stops at 12 and layout_2_12 at 44. Version words are little-endian: 0a 84 0c 0a is 0x0a0c840a,
// the 168592394 in the log text. A timeline whose version is not accepted goes on as versionless,
// with its message at 4.
const FramingCase kFramingCases[] = {
    {"empty", Kind::Layout, false, "Failed to read magic number bytes.", kHeaderFails, 0},
    {"empty", Kind::Timeline, false, "Failed to read magic number bytes.", kHeaderFails, 0},
    {"layout_magic_only", Kind::Layout, false, "Failed to read MAJOR version bytes.", kHeaderFails, 0},
    {"layout_major_cut", Kind::Layout, false, "Failed to read MAJOR version bytes.", kHeaderFails, 0},
    {"layout_minor_cut", Kind::Layout, false, "Failed to read MINOR version bytes.", kHeaderFails, 0},
    // A timeline header cut short is versionless; the message after the failed read is empty.
    {"timeline_magic_only", Kind::Timeline, true, nullptr, -1, 0},
    {"timeline_major_cut", Kind::Timeline, true, nullptr, -1, 0},
    {"timeline_minor_cut", Kind::Timeline, true, nullptr, -1, 0},
    {"layout_3_0", Kind::Layout, false, "File import filter MAJOR version [3] must be <= 2.", kHeaderFails, 0},
    // MINOR is checked on its own, not as part of one version number.
    {"layout_1_21", Kind::Layout, false, "File import filter MINOR version [21] must be <= 20.", kHeaderFails, 0},
    {"timeline_2_21", Kind::Timeline, false, "Failed to parse timeline stream", 4, 0},
    {"layout_2_11", Kind::Layout, true, nullptr, 12, 6},
    {"layout_2_12", Kind::Layout, true, nullptr, 44, 6},
    {"layout_2_20", Kind::Layout, true, nullptr, 44, 6},
    {"layout_2_12_without_checksum", Kind::Layout, false, "Checksum validation failed.", kHeaderFails, 0},
    {"layout_2_12_upper_checksum", Kind::Layout, false, "Checksum validation failed.", kHeaderFails, 0},
    {"layout_2_12_short_checksum", Kind::Layout, false, "Checksum validation failed.", kHeaderFails, 0},
    {"timeline_2_15", Kind::Timeline, true, nullptr, 44, 6},
    {"timeline_2_15_corrupt", Kind::Timeline, false, "Checksum validation failed.", kHeaderFails, 0},
    // 'Q' 'x' 1 'T' and 0a 84 0c 0a read as the old form's MAJOR.
    {"layout_with_timeline_magic", Kind::Layout, false, "File import filter MAJOR version [1409382481] must be <= 2.",
     kHeaderFails, 0},
    {"layout_versionless", Kind::Layout, false, "File import filter MAJOR version [168592394] must be <= 2.",
     kHeaderFails, 0},
    {"timeline_versionless", Kind::Timeline, true, nullptr, 4, 6},
    {"layout_old_1_5", Kind::Layout, true, nullptr, 12, 6},
    {"layout_old_2_15", Kind::Layout, true, nullptr, 44, 6},
    {"old_without_length", Kind::Layout, false, "Failed to read the length of the stream.", kHeaderFails, 0},
    {"old_without_length", Kind::Timeline, false, "Failed to read the length of the stream.", kHeaderFails, 0},
    {"layout_without_activecomp", Kind::Layout, false, "Failed to parse layout stream", 12, 0},
    {"layout_truncated", Kind::Layout, false, "Failed to parse layout stream", 12, 0},
    {"layout_zero_tag", Kind::Layout, false, "Failed to parse layout stream", 12, 0},
    {"timeline_empty_2_11", Kind::Timeline, true, nullptr, 12, 0},
    // Undeclared values in required enum fields; undeclared fields and optional values parse.
    {"layout_srctype_10", Kind::Layout, false, "Failed to parse layout stream", 44, 0},
    {"layout_shape_type_9", Kind::Layout, false, "Failed to parse layout stream", 44, 0},
    {"layout_justification_minus_2", Kind::Layout, false, "Failed to parse layout stream", 44, 0},
    {"layout_line_cap_7", Kind::Layout, true, nullptr, 44, 6},
    {"layout_unknown_fields", Kind::Layout, true, nullptr, 44, 6},
    {"timeline_inttype_4", Kind::Timeline, false, "Failed to parse timeline stream", 44, 0},
    {"timeline_datatype_7", Kind::Timeline, false, "Failed to parse timeline stream", 44, 0},
    {"timeline_keytime_field_4", Kind::Timeline, true, nullptr, 44, 6},
    {"timeline_selection_without_binding", Kind::Timeline, false, "Failed to parse timeline stream", 44, 0},
};

TEST(CompositionFraming, EveryOutcomeWithItsLogText) {
  for (const FramingCase& row : kFramingCases) {
    const bool layoutKind = row.kind == Kind::Layout;
    SCOPED_TRACE(std::string(row.fixture) + (layoutKind ? " as a layout" : " as a timeline"));
    const std::string bytes = Fixtures::Get().Read(std::string(row.fixture) + ".bin");

    // A new capture for each row keeps the lines of one row out of the next row's comparison.
    qxtest::LogCapture log;
    MemoryIStream stream(bytes.data(), bytes.size());
    aefilter::AELayout layout;
    aefilter::AETimeline timeline;
    const bool parsed = layoutKind ? CQXAEFilterUtilities::ParseLayoutStream(layout, stream)
                                   : CQXAEFilterUtilities::ParseTimelineStream(timeline, stream);
    EXPECT_EQ(parsed, row.parses);
    const std::vector<std::string> expected =
        row.log != nullptr ? std::vector<std::string>{row.log} : std::vector<std::string>{};
    // Taken before the header is read a second time below: that read can log the same error again,
    // and the line would then count twice.
    EXPECT_EQ(FramingLines(log), expected);
    if (parsed) {
      EXPECT_EQ(layoutKind ? layout.sources_size() : timeline.tracks_size(), row.count);
    }

    // The parse above has consumed its stream, so the header is read again from a new one. This
    // shows where the message begins, which the result of the whole parse does not reveal.
    MemoryIStream header(bytes.data(), bytes.size());
    const bool headerRead = CQXAEFilterUtilities::ReadStreamHeader(
        header, layoutKind ? CQXAEFilterUtilities::GetLayoutMagic() : CQXAEFilterUtilities::GetTimelineMagic());
    EXPECT_EQ(headerRead, row.messageAt != kHeaderFails);
    if (headerRead) {
      // tellg gives -1 once the stream has failed, which matches the rows of cut timeline headers:
      // the header read reports success although the stream is no longer good.
      EXPECT_EQ(static_cast<std::streamoff>(header.tellg()), row.messageAt);
    }
  }
}

TEST(CompositionFraming, StreamAlreadyFailedIsRefusedSilently) {
  const std::string bytes = Fixtures::Get().Read("layout_2_11.bin");
  qxtest::LogCapture log;
  // One capture spans all four parses, so a single line from any of them fails the check at the
  // end. The timeline parse gets layout bytes as well; the content makes no difference when the
  // state is refused first.
  for (const std::ios_base::iostate state : {std::ios_base::failbit, std::ios_base::badbit}) {
    MemoryIStream layoutStream(bytes.data(), bytes.size());
    layoutStream.setstate(state);
    aefilter::AELayout layout;
    EXPECT_FALSE(CQXAEFilterUtilities::ParseLayoutStream(layout, layoutStream));
    MemoryIStream timelineStream(bytes.data(), bytes.size());
    timelineStream.setstate(state);
    aefilter::AETimeline timeline;
    EXPECT_FALSE(CQXAEFilterUtilities::ParseTimelineStream(timeline, timelineStream));
  }
  EXPECT_TRUE(FramingLines(log).empty());
}

// ---- Limits ----

constexpr size_t kByteLimit = size_t{64} << 20;

// Writes the value as four little-endian bytes, the form of the version words: 11 becomes 0b 00 00
// 00. The cast to unsigned keeps the shift well defined for negative values.
std::string Word(int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  return bytes;
}

// A layout body of exactly length bytes (one source's name pads it).
std::string LayoutBodyOfLength(size_t length) {
  // The length must be larger than the fixed fields take up, and must not lie where a length
  // prefix grows, such as between 127 and 128 bytes. There no padding may hit it exactly, and the
  // loop would not end.
  aefilter::AELayout layout;
  aefilter::AEComposition* comp = layout.mutable_activecomp();
  comp->set_name("c");
  comp->set_width(1);
  comp->set_height(1);
  comp->set_defaultcameradistance(1);
  aefilter::AESource* source = layout.add_sources();
  source->set_uid(1);
  source->set_srctype(aefilter::AE_IMAGE_SRC);
  // The name's length prefix keeps its width over these small steps, so one correction lands.
  int64_t padding = static_cast<int64_t>(length);
  while (true) {
    source->mutable_name()->assign(static_cast<size_t>(padding), 'n');
    // The first pass pads with the full length, so the excess is just what the other fields and
    // prefixes take. Subtracting it makes the second pass exact. The subtraction is signed so that
    // an overshoot could be corrected upwards too.
    const int64_t excess = static_cast<int64_t>(layout.ByteSizeLong()) - static_cast<int64_t>(length);
    if (excess == 0) break;
    padding -= excess;
  }
  return layout.SerializeAsString();
}

// A current-form layout stream of version 2.minor around the body, with its checksum when the
// version needs one.
std::string LayoutStream(const std::string& body, int32_t minor) {
  const std::string magic = CQXAEFilterUtilities::GetLayoutMagic().GetStdString();
  std::string stream;
  // Room for a few more bytes, so that a caller can extend it in place.
  stream.reserve(44 + body.size() + 16);
  stream.append(magic).append(Word(2)).append(Word(minor));
  // The checksum covers the magic, both version numbers and the body, and stands between the
  // version words and the body. Changing any of these in a finished stream therefore needs a new
  // checksum, or a version without one.
  if (minor > 11) stream.append(CQXAEFilterUtilities::ComputeStreamChecksum(magic, 2, minor, body).GetStdString());
  stream.append(body);
  return stream;
}

// Protobuf 3.21 takes the end of its byte limit for the end of the input: a message cut there at
// a field boundary would parse, short of what follows, and report success.
TEST(CompositionFraming, MessagesOver64MiBAreRefused) {
  // Fresh memory is slow to fault in on some machines, so one buffer serves both streams.
  std::string bytes = LayoutStream(LayoutBodyOfLength(kByteLimit), 12);
  {
    // At the limit, through the checksum path, which reads the body into memory.
    qxtest::LogCapture log;
    MemoryIStream stream(bytes.data(), bytes.size());
    aefilter::AELayout layout;
    // A body of exactly 64 MiB must still parse, so the limit itself is allowed.
    EXPECT_TRUE(CQXAEFilterUtilities::ParseLayoutStream(layout, stream));
    EXPECT_EQ(layout.sources_size(), 1);
    EXPECT_TRUE(FramingLines(log).empty());
  }
  // Version 2.11 with one more source, complete and valid, past the limit.
  bytes.erase(12, 32);
  // MINOR sits at offset 8, after the magic and MAJOR. It has to drop to 11 together with the
  // removal of the checksum at 12 to 43; with 12 left in place, the first 32 bytes of the body
  // would be taken for a checksum.
  bytes.replace(8, 4, Word(11));
  // The message is now 6 bytes over the limit, and the limit falls exactly between two fields. A
  // parser that merely stopped there would report success with one source instead of two.
  bytes.append("\x12\x04\x08\x02\x10\x01", 6);
  qxtest::LogCapture log;
  MemoryIStream stream(bytes.data(), bytes.size());
  aefilter::AELayout layout;
  EXPECT_FALSE(CQXAEFilterUtilities::ParseLayoutStream(layout, stream));
  EXPECT_EQ(FramingLines(log), std::vector<std::string>{"Failed to parse layout stream"});
}

// A stream buffer over a short block that claims to be far longer: its end lies 16 GiB out, and
// until the next seek from the beginning it reports that position as its own.
class ClaimsToBeHuge : public std::streambuf {
 public:
  // The get area points into m_bytes, so it is set after the move and stays valid as long as the
  // string is not changed.
  explicit ClaimsToBeHuge(std::string bytes) : m_bytes(std::move(bytes)) {
    setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override {
    // tellg is a seek by 0 from the current position. After a seek to the end it therefore has to
    // come through this branch, and it yields 16 << 30 = 17179869184. The get area is left
    // untouched, so the real read position is still the old one.
    if (direction == std::ios_base::end || (direction == std::ios_base::cur && m_atEnd)) {
      m_atEnd = true;
      return pos_type((off_type{16} << 30) + offset);
    }
    const off_type base = direction == std::ios_base::cur ? gptr() - eback() : 0;
    return seekpos(pos_type(base + offset), mode);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    const off_type target = position;
    // Positions from 0 up to and including the real size are accepted. Anything beyond gives -1,
    // the stream buffer's sign of failure, and leaves the read position and m_atEnd as they were.
    if (target < 0 || target > static_cast<off_type>(m_bytes.size())) return pos_type(off_type(-1));
    m_atEnd = false;
    setg(eback(), eback() + target, egptr());
    return position;
  }

 private:
  std::string m_bytes;
  bool m_atEnd = false;
};

// The checksum path reads the body into memory; it reads no more than a parseable message holds,
// so a body too long to parse is refused before it is read.
TEST(CompositionFraming, ChecksumBodyReadIsBounded) {
  for (const bool timelineKind : {false, true}) {
    const CQXString& magic =
        timelineKind ? CQXAEFilterUtilities::GetTimelineMagic() : CQXAEFilterUtilities::GetLayoutMagic();
    // MINOR 12 sends the read down the checksum path. The 32 zeros only fill the checksum's place:
    // the expected log text is the parse failure and not the checksum failure, which shows that
    // the refusal comes before any comparison.
    ClaimsToBeHuge buffer(magic.GetStdString() + Word(2) + Word(12) + std::string(32, '0') + "body");
    std::istream stream(&buffer);
    qxtest::LogCapture log;
    EXPECT_FALSE(CQXAEFilterUtilities::ReadStreamHeader(stream, magic));
    EXPECT_EQ(FramingLines(log), std::vector<std::string>{timelineKind ? "Failed to parse timeline stream"
                                                                       : "Failed to parse layout stream"});
  }
}

// A layout whose deepest message sits at the given level below the AELayout: activecomp (1),
// layer (2), shapeLayer (3), then shape variants and their groups in turn.
std::string LayoutNestedTo(int levels) {
  aefilter::AELayout layout;
  aefilter::AEComposition* comp = layout.mutable_activecomp();
  comp->set_name("c");
  comp->set_width(1);
  comp->set_height(1);
  comp->set_defaultcameradistance(1);
  aefilter::AELayer* layer = comp->add_layer();
  layer->set_name("l");
  layer->set_id(1);
  layer->set_sourceid(1);
  // The zeros are set explicitly because proto2 tracks presence: a required field left alone
  // counts as missing even when zero is the value wanted.
  for (aefilter::AEVector* vector :
       {layer->mutable_transform()->mutable_anchorpoint(), layer->mutable_transform()->mutable_scale(),
        layer->mutable_transform()->mutable_position(), layer->mutable_transform()->mutable_orientation()}) {
    vector->set_x(0);
    vector->set_y(0);
    vector->set_z(0);
  }
  aefilter::AETransform* transform = layer->mutable_transform();
  transform->set_rotationx(0);
  transform->set_rotationy(0);
  transform->set_rotationz(0);
  transform->set_opacity(100);
  layer->set_acceptsshadows(false);
  layer->set_acceptslights(false);
  layer->set_castsshadows(false);
  aefilter::AEShapeGroup* group = layer->mutable_shapelayer();
  group->set_name("g");
  // Each full pass adds two levels, a variant and then its group, so variants fall on even levels
  // and groups on odd ones. For 64 the loop breaks after adding the variant at level 64; for 65 it
  // adds that variant's group and the loop condition ends it. The shape layer is already at level
  // 3, so smaller arguments give the same layout as 3.
  for (int level = 3; level < levels;) {
    aefilter::AEShapeVariant* child = group->add_child();
    child->set_type(aefilter::AE_SHAPE_TYPE_GROUP);
    if (++level == levels) break;
    group = child->mutable_shapegroup();
    group->set_name("g");
    ++level;
  }
  // With no required field missing, a refusal of this layout can be put down to its depth.
  EXPECT_TRUE(layout.IsInitialized());
  return CQXAEFilterUtilities::GetLayoutMagic().GetStdString() + Word(2) + Word(11) + layout.SerializeAsString();
}

TEST(CompositionFraming, MessagesNestedBeyond64LevelsAreRefused) {
  // The two depths on either side of the limit. Protobuf's own default allows 100 levels, so 65
  // would parse if the limit were left at that.
  for (const int levels : {64, 65}) {
    SCOPED_TRACE(levels);
    const std::string bytes = LayoutNestedTo(levels);
    qxtest::LogCapture log;
    MemoryIStream stream(bytes.data(), bytes.size());
    aefilter::AELayout layout;
    EXPECT_EQ(CQXAEFilterUtilities::ParseLayoutStream(layout, stream), levels == 64);
  }
}

}  // namespace
