#pragma once
// A JavaScriptCore runtime per test, with helpers to run script and read what it left behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jsi/JSCRuntime.h"
#include "jsi/jsi.h"

namespace qxtest {

class JsiRuntimeTest : public ::testing::Test {
 protected:
  facebook::jsi::Runtime& rt() { return *m_runtime; }

  void eval(const std::string& script, const std::string& sourceURL = "") {
    m_runtime->evaluateScript(std::make_unique<facebook::jsi::StringBuffer>(script), sourceURL);
  }
  // The value of a JavaScript expression.
  facebook::jsi::Value evalExpr(const std::string& expression) {
    eval("globalThis.__value = (" + expression + ");");
    return global().getProperty(rt(), "__value");
  }
  facebook::jsi::Object global() { return m_runtime->globalObject(); }
  std::string utf8(const facebook::jsi::Value& value) { return value.getString(rt()).utf8(rt()); }
  // The message of what script catches around the statement.
  std::string caughtMessage(const std::string& statement) {
    return utf8(evalExpr(
        "(function(){ try { " + statement +
        "; return 'no exception'; } catch (e) { return (e instanceof Error ? 'Error: ' : '') + " "String(e && e.message !== undefined ? e.message : e); } })()"));
  }

 private:
  std::unique_ptr<facebook::jsi::Runtime> m_runtime = facebook::jsc::makeJSCRuntime();
};

}  // namespace qxtest
