// Asynchronous loads: decodes on a pool of one worker, so that a decode held at the test
// decoder's gate keeps every later job waiting, and listener calls delivered through the test
// thread's dispatcher.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../signal/task/QxPoolsTestSupport.h"
#include "../QxAssetLoaderTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoader.h"
#include "signal/task/QxThreadPool.h"

namespace {

using qxtest::TestDecoder;

// Writes down every call as "<what> <job> <user value>" and the thread it came on.
class RecordingListener final : public CQXAssetLoader::DecodeListener {
 public:
  // A failed decode also lands here, with a null asset, so assets gains one entry per "complete"
  // call and none for the other two calls.
  void OnDecodeComplete(int32_t jobID, std::shared_ptr<CQXAsset> asset, uint32_t userValue) override {
    Note("complete", jobID, userValue);
    assets.push_back(std::move(asset));
  }
  void OnDecodeStarted(int32_t jobID, uint32_t userValue) override { Note("started", jobID, userValue); }
  void OnDecodeCancelled(int32_t jobID, uint32_t userValue) override { Note("cancelled", jobID, userValue); }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<CQXAsset>> assets;
  std::vector<CQXThread::ThreadId> threads;

 private:
  // Takes no lock: the calls come in while the test thread processes its events, and the same
  // thread reads the vectors afterwards.
  void Note(const char* what, int32_t jobID, uint32_t userValue) {
    calls.push_back(std::string(what) + " " + std::to_string(jobID) + " " + std::to_string(userValue));
    threads.push_back(CQXThread::ThreadId());
  }
};

// Only told of completion: the other two calls keep their empty defaults.
class CompletionListener final : public CQXAssetLoader::DecodeListener {
 public:
  void OnDecodeComplete(int32_t, std::shared_ptr<CQXAsset>, uint32_t) override { ++completions; }
  int completions = 0;
};

class AssetLoaderAsync : public ::testing::Test {
 protected:
  // The decoder is handed over as a base-class unique_ptr variable because AddDecoder takes it by
  // reference. The raw pointer kept here is the tests' way to the gate and the recorded calls
  // afterwards.
  AssetLoaderAsync() {
    auto owned = std::make_unique<TestDecoder>(CQXAssetJSON::GetClassTypeInfo(), std::vector<CQXString>{"json"}, "{",
                                               [] { return std::make_shared<CQXAssetJSON>(); });
    decoder = owned.get();
    std::unique_ptr<CQXAssetDecoder> base = std::move(owned);
    loader->AddDecoder(base);
  }
  ~AssetLoaderAsync() override {
    // Nothing may stay held at the gate when the loader waits for its decodes.
    if (decoder != nullptr) decoder->OpenGate();
  }

  const CQXRuntimeTypeInfo& Type() const { return CQXAssetJSON::GetClassTypeInfo(); }
  // The block is often a temporary that dies when this call returns, so it relies on the loader
  // having copied the bytes by then.
  int32_t LoadBlock(const std::string& block, uint32_t userValue, CQXAssetLoader::DecodeListener* to) {
    return loader->LoadFromMemoryAsync(Type(), reinterpret_cast<const uint8_t*>(block.data()), block.size(), nullptr,
                                       to, userValue);
  }
  // Processes the test thread's events until every job has ended.
  bool Drain() {
    // A job stays pending until its thread has heard of its end, so a count of zero also means
    // that the listener calls have been made.
    return dispatcher.ProcessUntil([&] { return loader->GetPendingLoadCount() == 0; });
  }
  // Holds the next decodes at the gate and waits until the first one runs.
  int32_t OccupyTheWorker() {
    // The gate has to close before the job is queued, or the worker could run straight through it.
    decoder->CloseGate();
    const int32_t id = LoadBlock("{busy}", 0, nullptr);
    // Once the decoder has been entered, the only worker is taken and later jobs stay queued. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(qxtest::EventuallyTrue([&] { return decoder->entered.load() == 1; }));
    return id;
  }

  qxtest::MainDispatcher dispatcher;
  // Declared before the loader, which gets its address, so that it is destroyed after the loader
  // has finished waiting for its decodes.
  CQXThreadPool pool{CQXString("LoaderTestPool"), 1, 1, 0, 0};
  std::unique_ptr<CQXAssetLoader> loader = std::make_unique<CQXAssetLoader>(&pool);
  // Owned by the loader. A test that replaces the loader sets this to null first, or the fixture's
  // destructor would open the gate of a deleted decoder.
  TestDecoder* decoder = nullptr;
  RecordingListener listener;
};

// Refused requests return -1 and use up no ID: the GIF has neither a decoder nor a file, the last
// block is null, and the good jobs still get 0 and 1.
TEST_F(AssetLoaderAsync, JobsGetConsecutiveIDsAndReportOnTheirThread) {
  const qxtest::TempDir dir;
  const std::string path = (dir / "a.json").string();
  std::ofstream(path) << "{}";

  EXPECT_EQ(loader->LoadFromPathAsync(Type(), CQXString(path), nullptr, &listener, 7), 0);
  EXPECT_EQ(loader->LoadFromPathAsync(CQXString("/nowhere/a.gif"), nullptr, &listener, 8), -1);
  EXPECT_EQ(LoadBlock("{\"b\": 2}", 9, &listener), 1);
  EXPECT_EQ(loader->LoadFromMemoryAsync(Type(), nullptr, 4, nullptr, &listener, 9), -1);
  // Nothing reaches the listener before its thread processes its events.
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(loader->GetPendingLoadCount(), 2u);

  ASSERT_TRUE(Drain());
  // With one worker the first job ends before the second starts, which makes this exact order
  // predictable.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"started 0 7", "complete 0 7", "started 1 9", "complete 1 9"}));
  for (const CQXThread::ThreadId& thread : listener.threads) EXPECT_EQ(thread, CQXThread::ThreadId());
  ASSERT_EQ(listener.assets.size(), 2u);
  EXPECT_TRUE(listener.assets[0]->IsLoaded());
  EXPECT_EQ(listener.assets[0]->GetPath().GetStdString(), path);
  EXPECT_TRUE(listener.assets[1]->IsLoaded());
  EXPECT_TRUE(listener.assets[1]->GetPath().IsEmpty());
  const std::vector<TestDecoder::Call> calls = decoder->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].hadTask);
  EXPECT_EQ(calls[0].path, path);
  EXPECT_EQ(calls[1].bytes, "{\"b\": 2}");

  // Numbering goes on after earlier jobs have ended; IDs 0 and 1 are not handed out again.
  EXPECT_EQ(LoadBlock("{}", 0, nullptr), 2);
}

// Failure has no listener call of its own: the job reports "started" and "complete" as usual, and
// only the null asset tells the difference.
TEST_F(AssetLoaderAsync, AFailedDecodeCompletesWithNull) {
  decoder->fails = true;
  LoadBlock("{}", 3, &listener);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"started 0 3", "complete 0 3"}));
  ASSERT_EQ(listener.assets.size(), 1u);
  EXPECT_EQ(listener.assets[0], nullptr);
}

TEST_F(AssetLoaderAsync, TheCallerMayFreeItsBlockAndParametersAtOnce) {
  {
    auto block = std::make_unique<std::string>("{\"freed\": true}");
    auto params = std::make_unique<CQXShaderObjectAssetLoadParams>(1, 1);
    loader->LoadFromMemoryAsync(Type(), reinterpret_cast<const uint8_t*>(block->data()), block->size(), params.get(),
                                &listener, 0);
    // Overwrites the bytes before they are freed, so that a decode reading the caller's memory
    // instead of a copy can show up as a run of x.
    block->assign(block->size(), 'x');
  }
  ASSERT_TRUE(Drain());
  const std::vector<TestDecoder::Call> calls = decoder->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, "{\"freed\": true}");
  // The decode gets a copy of the caller's parameters, values included.
  EXPECT_EQ(calls[0].paramsType, &CQXShaderObjectAssetLoadParams::GetClassTypeInfo());
  EXPECT_EQ(calls[0].shaderType, 1);
  EXPECT_EQ(calls[0].codeType, 1);
}

// The busy job is 0, silent is 1 and told is 2. Both cancelled jobs are still queued behind the
// held one when CancelLoad reaches them.
TEST_F(AssetLoaderAsync, CancellingBeforeTheDecodeStarts) {
  OccupyTheWorker();
  const int32_t silent = LoadBlock("{}", 1, &listener);
  const int32_t told = LoadBlock("{}", 2, &listener);
  loader->CancelLoad(silent, false);
  loader->CancelLoad(told, true);
  EXPECT_EQ(loader->GetPendingLoadCount(), 3u) << "jobs leave once their thread has heard";
  decoder->OpenGate();
  ASSERT_TRUE(Drain());
  // The second argument of CancelLoad decides whether the listener hears of it: job 1 ends without
  // a call, job 2 gets "cancelled" with its user value 2 and no "started" before it.
  EXPECT_EQ(listener.calls, std::vector<std::string>{"cancelled 2 2"});
  EXPECT_EQ(decoder->Calls().size(), 1u) << "cancelled decodes never run";
}

TEST_F(AssetLoaderAsync, CancellingARunningDecode) {
  // A decoder that honours the request ends the job cancelled; one that does not completes it.
  const struct {
    TestDecoder::OnCancel onCancel;
    std::vector<std::string> heard;
    bool asset;
  } cases[] = {
      {TestDecoder::OnCancel::Acknowledge, {"started 0 5", "cancelled 0 5"}, false},
      {TestDecoder::OnCancel::Ignore, {"started 0 5", "complete 0 5"}, true},
  };
  // The first pass replaces the fixture's loader and deletes its decoder with it, so the pointer
  // must be cleared beforehand.
  decoder = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.onCancel));
    // A new loader for each case starts numbering again, which is why both cases expect job 0.
    loader = std::make_unique<CQXAssetLoader>(&pool);
    auto owned = std::make_unique<TestDecoder>(Type(), std::vector<CQXString>{"json"}, "{",
                                               [] { return std::make_shared<CQXAssetJSON>(); });
    TestDecoder* running = owned.get();
    std::unique_ptr<CQXAssetDecoder> base = std::move(owned);
    loader->AddDecoder(base);
    running->onCancel = c.onCancel;
    running->CloseGate();
    RecordingListener heard;
    const int32_t id =
        loader->LoadFromMemoryAsync(Type(), reinterpret_cast<const uint8_t*>("{}"), 2, nullptr, &heard, 5);
    // Without this wait the cancel could catch the job still queued, which is the case of the test
    // above.
    ASSERT_TRUE(qxtest::EventuallyTrue([&] { return running->entered.load() == 1; }));
    loader->CancelLoad(id, true);
    running->Poke();
    // An Acknowledge decode has to leave the closed gate because of the cancel alone; an Ignore
    // decode can only finish once the gate opens.
    if (c.onCancel == TestDecoder::OnCancel::Ignore) running->OpenGate();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(heard.calls, c.heard);
    EXPECT_EQ(heard.assets.size() == 1 && heard.assets[0] != nullptr, c.asset);
    loader.reset();
  }
  loader = std::make_unique<CQXAssetLoader>(&pool);
}

TEST_F(AssetLoaderAsync, CancellingUnknownOrEndedJobsDoesNothing) {
  CompletionListener completion;
  const int32_t id = LoadBlock("{}", 0, &completion);
  loader->CancelLoad(id + 100, false);
  // -1 is what a refused load returns, so a caller may pass it on without checking.
  loader->CancelLoad(-1, true);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(completion.completions, 1);
  loader->CancelLoad(id, true);
  EXPECT_EQ(loader->GetPendingLoadCount(), 0u);
  // The late cancel asked for the listener to be told, yet it has queued no event.
  EXPECT_FALSE(dispatcher->ProcessEvents());
}

TEST_F(AssetLoaderAsync, DestroyingTheLoaderWaitsForARunningDecode) {
  OccupyTheWorker();
  LoadBlock("{}", 1, &listener);
  std::atomic<bool> opened{false};
  // Copies the decoder pointer into the thread, since the member is set to null while the thread
  // sleeps. The pause gives the destructor time to begin waiting.
  std::thread opener([&opened, held = decoder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the gate opens, so a destructor that waited for the decode cannot return while
    // this is still false.
    opened = true;
    held->OpenGate();
  });
  decoder = nullptr;
  loader.reset();
  // The decode held at the gate ended before the loader (and its decoder) did.
  EXPECT_TRUE(opened.load());
  opener.join();
  loader = std::make_unique<CQXAssetLoader>(&pool);
  // No listener hears of the jobs the destructor ended.
  while (dispatcher->ProcessEvents()) {
  }
  EXPECT_TRUE(listener.calls.empty());
}

}  // namespace
