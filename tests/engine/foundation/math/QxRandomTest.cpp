#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/math/QxRandom.h"

// The generator is process-wide and starts from seed 12; nothing else in the engine draws from
// it, so this test sees its first values.
TEST(RandomNumbers, CongruentialStartsFromItsFixedSeed) {
  EXPECT_EQ(QxRandom(), 43441);
  EXPECT_EQ(QxRandom(), 751);
  EXPECT_EQ(QxRandom(), 45977);
}

TEST(RandomNumbers, XorshiftFollowsItsSeed) {
  // Worked out by hand from x = s << 11, y = s >> 3, z = s << 5, w = s >> 2 for s = 0x12345678.
  const uint32_t expected[] = {0x380266cf, 0x0e2483f2, 0x1ec6bff9, 0x728b785a, 0x59945cda};
  for (int round = 0; round < 2; ++round) {
    QxSeedRandomFast(0x12345678);
    for (uint32_t value : expected) EXPECT_EQ(QxRandomFast(), value);
  }
}

// The published ISAAC test vector (all-zero seed): the batch after the one that initialisation
// generates begins f650e4c8 e448e96d 98db2fb4 f5fad54f. Batches are handed out last result first.
TEST(RandomNumbers, IsaacMatchesPublishedVectorForZeroSeed) {
  const uint32_t zero[256] = {};
  QxSeedRandomIsaac(zero);
  for (int i = 0; i < 256 + 252; ++i) QxRandomIsaac();
  EXPECT_EQ(QxRandomIsaac(), 0xf5fad54fu);
  EXPECT_EQ(QxRandomIsaac(), 0x98db2fb4u);
  EXPECT_EQ(QxRandomIsaac(), 0xe448e96du);
  EXPECT_EQ(QxRandomIsaac(), 0xf650e4c8u);
}

// Shared use from several threads must stay within the state's bounds (checked under the
// sanitizers), even across batch refills.
TEST(RandomNumbers, SourcesSurviveConcurrentUse) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 5000; ++i) {
        QxRandomIsaac();
        QxRandomFast();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}
