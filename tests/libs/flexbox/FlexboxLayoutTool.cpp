// Lays out flexbox trees (the JSON of tests/tools/flexbox) with libs/flexbox and prints every
// node's layout, for the tree reducer (tests/tools/flexbox/reduce-trees.mjs):
//
//   qx_flexbox_layout trees.json > layouts.json
//
// Output: one array per tree of [left, top, width, height] rows in depth-first order, null for
// undefined values and the strings "inf"/"-inf" for infinite ones, or the string "error: ..." for a tree that cannot be built.

#include "FlexboxTreeJson.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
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
  std::string out = "[";
  char number[32];
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    if (i) out += ',';
    flexboxtest::JsonTree tree(doc[i]);
    if (!tree.Error().empty()) {
      out += "\"error: " + tree.Error() + "\"";
      continue;
    }
    tree.Layout();
    out += '[';
    bool firstRow = true;
    for (const auto& row : tree.Results()) {
      out += firstRow ? "[" : ",[";
      firstRow = false;
      for (int f = 0; f < 4; ++f) {
        if (f) out += ',';
        if (QxFlexIsUndefined(row[f])) {
          out += "null";
        } else if (!std::isfinite(row[f])) {
          out += row[f] > 0 ? "\"inf\"" : "\"-inf\"";  // a fault of the library: never equal to yoga's
        } else {
          std::snprintf(number, sizeof number, "%.9g", row[f]);
          out += number;
        }
      }
      out += ']';
    }
    out += ']';
  }
  out += "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
