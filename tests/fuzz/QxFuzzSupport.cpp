/*
 * Runs a caller's function on one persistent small-stack thread, and hands out scratch file paths
 * and writes files for code that reads from disk. The caller and the worker share a mutex, a
 * condition variable and a body pointer, which is non-null exactly while work is pending or
 * running. The scratch folder appears on the first path request and is cleared at normal exit.
 */
#include "QxFuzzSupport.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

// One long-lived thread with the small stack runs every input: creating a thread per input costs
// far more than most inputs do.
class SmallStackWorker {
 public:
  explicit SmallStackWorker(size_t stackBytes) {
    pthread_attr_t attributes;
    QX_FUZZ_CHECK(pthread_attr_init(&attributes) == 0);
    QX_FUZZ_CHECK(pthread_attr_setstacksize(&attributes, stackBytes) == 0);
    pthread_t thread;
    QX_FUZZ_CHECK(pthread_create(&thread, &attributes, &SmallStackWorker::Main, this) == 0);
    pthread_attr_destroy(&attributes);
    pthread_detach(thread);
  }

  // Blocks until the worker resets m_body, so the caller's function outlives its use. Calls must
  // not overlap, as a second could replace m_body before the worker wakes, nor nest, as the worker
  // holds the mutex while the body runs.
  void Run(const std::function<void()>& body) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_body = &body;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_body == nullptr; });
  }

 private:
  static void* Main(void* self) {
    auto* worker = static_cast<SmallStackWorker*>(self);
    std::unique_lock<std::mutex> lock(worker->m_mutex);
    for (;;) {
      worker->m_changed.wait(lock, [worker] { return worker->m_body != nullptr; });
      (*worker->m_body)();
      worker->m_body = nullptr;
      worker->m_changed.notify_all();
    }
    return nullptr;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  const std::function<void()>* m_body = nullptr;
};

}  // namespace

void QxFuzzRunOnServiceStack(const std::function<void()>& body) {
  // Never destroyed: the worker waits for inputs until the process ends.
  static SmallStackWorker* const worker = new SmallStackWorker(0x20000);
  worker->Run(body);
}

namespace {

struct ScratchFolder {
  std::string path;
  std::map<std::string, std::string> files;

  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/qx-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so path is copied only afterwards.
    QX_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~ScratchFolder() {
    for (const auto& [name, file] : files) {
      unlink(file.c_str());
      unlink((file + ".tmp").c_str());
    }
    rmdir(path.c_str());
  }
};

}  // namespace

const char* QxFuzzScratchPath(const char* name) {
  static ScratchFolder folder;
  // Map nodes never move, so returned pointers stay valid as names are added.
  auto [it, added] = folder.files.try_emplace(name);
  if (added) it->second = folder.path + "/" + name;
  return it->second.c_str();
}

void QxFuzzWriteFile(const char* path, const void* data, size_t size) {
  FILE* file = std::fopen(path, "wb");
  QX_FUZZ_CHECK(file != nullptr);
  QX_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  // Closing flushes buffered bytes, so a full disk may show only here.
  QX_FUZZ_CHECK(std::fclose(file) == 0);
}
