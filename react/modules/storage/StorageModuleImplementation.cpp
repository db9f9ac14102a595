/*
 * Carries out the storage requests on the strategy currently set. Each public method logs its
 * request and hands Run a lambda with the actual work; Run checks for a strategy, loads it, calls
 * the lambda and passes the resulting arguments to the callback. A std::runtime_error raised on
 * the way replaces those arguments with its text. Two requests depart from this path: multiGet
 * handles damaged values key by key, and clear does its own loading.
 */
#include "modules/storage/StorageModuleImplementation.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "props/FollyDynamicUtilities.h"

namespace qx::react {

namespace {

constexpr const char* kStorageModuleImplementationTag = "StorageModuleImplementation";

// The keys for the log, as a JSON array of plain keys would print: ["a","b"]. Their control
// characters are escaped as every text from outside is in the log, so a key cannot forge a line.
template <class Keys>
std::string StorageKeysForLog(const Keys& keys) {
  std::string text = "[";
  for (const auto& key : keys) {
    // The text starts as "[", so a length above 1 means that a key has already been written.
    if (text.size() > 1) text += ',';
    text += '"';
    // Elements of a map have a first member and plain strings do not; taking only first keeps the
    // stored values out of the log.
    if constexpr (requires { key.first; }) {
      text += QxTextForLog(key.first);
    } else {
      text += QxTextForLog(key);
    }
    text += '"';
  }
  return text + "]";
}

void LogStorageRequest(const char* request, const std::string& keys = std::string()) {
  // An empty key list arrives here as "[]", so multiGet without keys logs "multiGet: []", while
  // getAllKeys and clear log their name alone.
  if (keys.empty()) {
    QX_LOG(kStorageModuleImplementationTag, CQXLogSeverity::Debug, "%s", request);
  } else {
    QX_LOG(kStorageModuleImplementationTag, CQXLogSeverity::Debug, "%s: %s", request, keys.c_str());
  }
}

}  // namespace

StorageModuleImplementation::StorageModuleImplementation() = default;

StorageModuleImplementation::~StorageModuleImplementation() = default;

void StorageModuleImplementation::SetStorageStrategy(std::unique_ptr<IStorageStrategy> strategy) {
  m_strategy = std::move(strategy);
}

void StorageModuleImplementation::Run(const Callback& callback,
                                      const std::function<std::vector<qx::dyn::Value>()>& request, bool load) {
  std::vector<qx::dyn::Value> arguments;
  try {
    if (!m_strategy) throw std::runtime_error("No storage strategy is set");
    if (load) m_strategy->Load();
    arguments = request();
  } catch (const std::runtime_error& error) {
    arguments.clear();
    arguments.emplace_back(error.what());
  }
  // Called outside the try block, so an error raised by the callback itself cannot lead to a
  // second answer. Without a callback the request still takes effect.
  if (callback) callback(std::move(arguments));
}

void StorageModuleImplementation::multiGet(Callback callback, KeyProps keys) {
  LogStorageRequest("multiGet", StorageKeysForLog(keys.keys));
  // Capturing by reference holds because Run calls the lambda before it returns.
  Run(callback, [this, &keys]() {
    qx::dyn::Value found = qx::dyn::Value::makeArray();
    std::string unreadable;
    for (const std::string& key : keys.keys) {
      CQXString value;
      // Only StorageValueError is handled per key. Another runtime_error leaves the loop, and Run
      // then answers with its text alone, dropping the values found so far.
      try {
        // A key that is not stored adds nothing: asking for a, b and c without a stored b gives
        // two entries, so callers must match by key and not by position.
        if (m_strategy->GetValue(CQXString(key), value)) {
          found.append(qx::dyn::Value::makeArray(key, value.GetStdString()));
        }
      } catch (const StorageValueError& error) {
        // One damaged value withholds no other.
        found.append(qx::dyn::Value::makeArray(key, qx::dyn::Value()));
        if (!unreadable.empty()) unreadable += "; ";
        unreadable += error.what();
      }
    }
    std::vector<qx::dyn::Value> arguments;
    arguments.emplace_back();
    if (!unreadable.empty()) arguments.back() = unreadable;
    arguments.push_back(std::move(found));
    return arguments;
  });
}

void StorageModuleImplementation::multiSet(Callback callback, KeyValuePairProps pairs) {
  LogStorageRequest("multiSet", StorageKeysForLog(pairs.pairs));
  Run(callback, [this, &pairs]() {
    // An error ends the loop: if the third pair fails, the first two stay stored and the later
    // ones are not tried.
    for (const auto& [key, value] : pairs.pairs) m_strategy->SetValue(CQXString(key), CQXString(value));
    // One default-made value, the null that tells JavaScript there was no error.
    return std::vector<qx::dyn::Value>(1);
  });
}

void StorageModuleImplementation::multiRemove(Callback callback, KeyProps keys) {
  LogStorageRequest("multiRemove", StorageKeysForLog(keys.keys));
  Run(callback, [this, &keys]() {
    for (const std::string& key : keys.keys) m_strategy->RemoveValue(CQXString(key));
    return std::vector<qx::dyn::Value>(1);
  });
}

void StorageModuleImplementation::multiMerge(Callback callback, KeyValuePairProps pairs) {
  LogStorageRequest("multiMerge", StorageKeysForLog(pairs.pairs));
  Run(callback, [this, &pairs]() {
    for (const auto& [key, value] : pairs.pairs) {
      const CQXString storageKey = CQXString(key);
      qx::dyn::Value merged;
      CQXString stored;
      // A key that is not stored leaves merged null, so the update is stored as it is. A damaged
      // value raises here and ends the request before anything is written over it.
      if (m_strategy->GetValue(storageKey, stored)) merged = ParseJsonObjectOrString(stored.GetStdString());
      qx::dyn::Value update = ParseJsonObjectOrString(value);
      if (merged.isObject() && update.isObject()) {
        // Stored {"a":1,"b":{"c":2}} merged with {"b":{"d":3}} becomes {"a":1,"b":{"c":2,"d":3}}.
        DeepMergeDynamic(merged, update);
      } else {
        merged = std::move(update);
      }
      m_strategy->SetValue(storageKey, CQXString(StorageStringFromDynamic(merged)));
    }
    return std::vector<qx::dyn::Value>(1);
  });
}

void StorageModuleImplementation::getAllKeys(Callback callback) {
  LogStorageRequest("getAllKeys");
  Run(callback, [this]() {
    qx::dyn::Value keys = qx::dyn::Value::makeArray();
    for (const CQXString& key : m_strategy->GetAllKeys()) keys.append(key.GetStdString());
    std::vector<qx::dyn::Value> arguments;
    arguments.emplace_back();
    arguments.push_back(std::move(keys));
    return arguments;
  });
}

void StorageModuleImplementation::clear(Callback callback) {
  LogStorageRequest("clear");
  // A store that does not load is one clear is asked to mend: the strategy sets its damaged file
  // aside instead of failing.
  Run(
      callback,
      [this]() {
        try {
          // Run is told not to load, because a failure there would end the request before Clear.
          // An error from Clear itself still reaches the callback through Run.
          m_strategy->Load();
        } catch (const std::runtime_error&) {
        }
        m_strategy->Clear();
        return std::vector<qx::dyn::Value>(1);
      },
      false);
}

void DeepMergeDynamic(qx::dyn::Value& target, const qx::dyn::Value& source) {
  for (const qx::dyn::Member& member : source.members()) {
    // A reference into target, so the assignment below changes target itself.
    qx::dyn::Value& slot = target[member.key()];
    if (slot.isObject() && member.value().isObject()) {
      DeepMergeDynamic(slot, member.value());
    } else {
      // Arrays are replaced whole, and a null in the source overwrites the member instead of
      // removing it.
      slot = member.value();
    }
  }
}

}  // namespace qx::react
