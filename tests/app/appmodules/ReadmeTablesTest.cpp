// The README's tables of native modules and of React view classes against what a started
// application's bridge registers: a name registered and missing from its table, or in a table and
// not registered, fails with the name; the modules' table also keeps the module-id order.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppModulesTestSupport.h"
#include "QxTestFixtures.h"

namespace {

// The names in the first column of the first table after the heading: each "quoted" or
// `ticked` name of the cell, in the order of the rows.
std::vector<std::string> FirstColumnOfTableAfter(const std::string& readme, const std::string& heading) {
  std::vector<std::string> names;
  std::istringstream lines(readme.substr(std::min(readme.find("\n" + heading + "\n"), readme.size())));
  std::string line;
  bool inTable = false;
  const std::regex name(R"re(["`]([^"`]+)["`])re");
  while (std::getline(lines, line)) {
    if (line.rfind('|', 0) != 0) {
      if (inTable) break;
      continue;
    }
    const bool header = !inTable;
    inTable = true;
    if (header || line.rfind("|---", 0) == 0) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) names.push_back((*it)[1]);
  }
  return names;
}

std::string ReadReadme() {
  std::ifstream file(qxtest::SourceDir() / "README.md");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// "<what> missing from the table: a b; in the table and not registered: c" for the names that differ.
std::string Differences(const std::vector<std::string>& registered, const std::vector<std::string>& table) {
  const std::set<std::string> inRegistry(registered.begin(), registered.end());
  const std::set<std::string> inTable(table.begin(), table.end());
  std::string missing;
  std::string stale;
  for (const std::string& name : inRegistry) {
    if (inTable.count(name) == 0) missing += " " + name;
  }
  for (const std::string& name : inTable) {
    if (inRegistry.count(name) == 0) stale += " " + name;
  }
  if (missing.empty() && stale.empty()) return "";
  return "registered and missing from the table:" + (missing.empty() ? " none" : missing) +
         "; in the table and not registered:" + (stale.empty() ? " none" : stale);
}

class ReadmeTables : public qxtest::AppModulesBridgeTest {};

TEST_F(ReadmeTables, TheModuleTableNamesEveryRegisteredModuleInModuleIdOrder) {
  std::vector<std::string> registered;
  for (qx::react::NativeModuleBase* module : *controller->GetBridge()->GetNativeModules()) {
    registered.push_back(module->moduleName());
  }
  ASSERT_FALSE(registered.empty());
  const std::vector<std::string> table = FirstColumnOfTableAfter(ReadReadme(), "### Native modules");
  const std::string differences = Differences(registered, table);
  EXPECT_EQ(differences, "") << "README.md, the table of \"### Native modules\"";
  if (differences.empty()) EXPECT_EQ(table, registered) << "README.md lists the modules in module-id order";
}

TEST_F(ReadmeTables, TheViewTableNamesEveryRegisteredViewClass) {
  std::vector<std::string> registered;
  for (const auto& [reactClass, shadowClass] : controller->GetBridge()->GetViewModuleRegistry().GetShadowClassNames()) {
    registered.push_back(reactClass.GetStdString());
  }
  ASSERT_FALSE(registered.empty());
  const std::vector<std::string> table = FirstColumnOfTableAfter(ReadReadme(), "### Views");
  EXPECT_EQ(Differences(registered, table), "") << "README.md, the table of \"### Views\"";
}

}  // namespace
