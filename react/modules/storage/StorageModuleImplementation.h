#pragma once
// The key/value store behind the JavaScript storage modules. A module owns one and forwards its
// six methods to it with the JavaScript callback; each request loads the store strategy, carries
// out its effect and answers the callback exactly once before it returns: null (and the result)
// on success, or the one text of the error a strategy or the JSON parser raised (multiGet alone
// answers the values it could read beside the errors of those it could not). Only "clear" goes
// on when the strategy does not load: it is how a damaged store is set aside and started afresh.
//
// Every request writes one DEBUG line (tag "StorageModuleImplementation") naming the request and
// its keys; stored values are never logged.
//
// Threads: one thread at a time (the storage thread, StorageWorker, in the program); the strategy
// reads and writes its file there.

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "modules/storage/StorageArguments.h"

namespace qx::react {

// Raised by a strategy's GetValue for a stored value that cannot be read (its entry is damaged),
// with a text that names the key: multiGet answers the other keys' values beside it.
class StorageValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StorageModuleImplementation {
 public:
  using Callback = std::function<void(std::vector<qx::dyn::Value>)>;

  // Where and how pairs are kept. Failures raise std::runtime_error (or an error derived from it);
  // no operation returns an error code.
  class IStorageStrategy {
   public:
    virtual ~IStorageStrategy() = default;
    // Makes the strategy ready; after a success, later calls do nothing.
    virtual void Load() = 0;
    virtual std::vector<CQXString> GetAllKeys() = 0;
    // Stores the pair and makes it persist.
    virtual void SetValue(const CQXString& key, const CQXString& value) = 0;
    // Removes the key (a missing key is no error) and makes the change persist.
    virtual void RemoveValue(const CQXString& key) = 0;
    // True with the value filled when the key is stored; false, value untouched, otherwise.
    virtual bool GetValue(const CQXString& key, CQXString& value) = 0;
    // Removes every pair and makes the change persist, also when Load failed: a file that cannot be
    // read is set aside rather than written over.
    virtual void Clear() = 0;
  };

  StorageModuleImplementation();
  virtual ~StorageModuleImplementation();
  StorageModuleImplementation(const StorageModuleImplementation&) = delete;
  StorageModuleImplementation& operator=(const StorageModuleImplementation&) = delete;

  // Takes the strategy and destroys the one held before. A request without a strategy answers
  // with an error.
  void SetStorageStrategy(std::unique_ptr<IStorageStrategy> strategy);

  // null, then [[key, value], ...] for the keys that are stored, in the order asked. A value that
  // cannot be read is [key, null] there, and the first argument is then the text of its error (of
  // each such key's, joined by "; ") in place of null.
  void multiGet(Callback callback, KeyProps keys);
  // null; the pairs are stored in key order.
  void multiSet(Callback callback, KeyValuePairProps pairs);
  // null; the keys are removed in the order given.
  void multiRemove(Callback callback, KeyProps keys);
  // null. A stored JSON object takes the new JSON object's members (nested objects merged alike,
  // everything else replaced); otherwise the new value replaces the stored one. The result is
  // stored as compact JSON when it is an object, as it is otherwise.
  void multiMerge(Callback callback, KeyValuePairProps pairs);
  // null, then every stored key in the strategy's order.
  void getAllKeys(Callback callback);
  // null; every pair is removed. A store that does not load is cleared all the same.
  void clear(Callback callback);

 private:
  // Loads the strategy (unless load is false) and runs the request; an error raised on the way
  // becomes the callback's one argument. Pairs handled before the error stay stored.
  void Run(const Callback& callback, const std::function<std::vector<qx::dyn::Value>()>& request, bool load = true);

  std::unique_ptr<IStorageStrategy> m_strategy;
};

// Merges source into target member by member: where both members are objects they merge alike,
// to any depth; otherwise the target member becomes a copy of the source member (null included).
// Raises qx::dyn::TypeError "object" when source is not an object.
void DeepMergeDynamic(qx::dyn::Value& target, const qx::dyn::Value& source);

}  // namespace qx::react
