/*
 * Checks the generic queue on its own: records come out in the order they went in, and the pipe
 * holds one byte for each record that waits. Init has to come before Post and Read. The threaded
 * test does not poll the pipe but yields and retries while the queue is full or empty.
 */
#include "mivo_queue_imp.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <memory>
#include <thread>

namespace {

struct Record {
  uint32_t code = 0;
  std::shared_ptr<int> shared;
};

int PipeBytes(int fd) {
  int n = -1;
  EXPECT_EQ(ioctl(fd, FIONREAD, &n), 0);
  return n;
}

TEST(MivoQueueImpTest, NothingWorksBeforeInit) {
  MivoQueueImp<Record> q;
  Record r;
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.GetReadFd(), -1);
  EXPECT_EQ(q.Post(r), -EINVAL);
  EXPECT_EQ(q.Read(&r), -EINVAL);
}

TEST(MivoQueueImpTest, CapacityIsTwoHundredFiftyFive) {
  MivoQueueImp<Record> q;
  ASSERT_EQ(q.Init(), 0);
  int fd = q.GetReadFd();
  ASSERT_EQ(q.Init(), 0);
  EXPECT_EQ(q.GetReadFd(), fd);  // a second Init keeps the first pipe
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(q.Post(Record{i, nullptr}), 0) << i;
  EXPECT_EQ(q.Post(Record{}), -EINVAL);
  // The refused record added no byte, so 255 bytes still match 255 records.
  EXPECT_EQ(PipeBytes(fd), 255);
}

TEST(MivoQueueImpTest, PipeBytesTrackRecordsAndOrderIsKept) {
  MivoQueueImp<Record> q;
  ASSERT_EQ(q.Init(), 0);
  auto shared = std::make_shared<int>(7);
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(q.Post(Record{i, shared}), 0);
  // A null target is refused before anything is taken: the loop below still finds record 0 first.
  EXPECT_EQ(q.Read(nullptr), -EINVAL);
  for (uint32_t i = 0; i < 3; ++i) {
    Record out;
    ASSERT_EQ(q.Read(&out), 0);
    EXPECT_EQ(out.code, i);
    EXPECT_EQ(out.shared, shared);  // shared members are shared, not duplicated
  }
  EXPECT_EQ(PipeBytes(q.GetReadFd()), 2);
  EXPECT_FALSE(q.Empty());
  Record out;
  ASSERT_EQ(q.Read(&out), 0);
  ASSERT_EQ(q.Read(&out), 0);
  EXPECT_EQ(q.Read(&out), -ENODATA);
  EXPECT_TRUE(q.Empty());
}

TEST(MivoQueueImpTest, ProducersAndConsumerMeetOnlyAtTheMutex) {
  MivoQueueImp<Record> q;
  ASSERT_EQ(q.Init(), 0);
  constexpr uint32_t kCount = 2000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i)
      while (q.Post(Record{i, nullptr}) != 0) std::this_thread::yield();
  });
  uint32_t next = 0;
  while (next < kCount) {
    Record out;
    int ret = q.Read(&out);
    if (ret == -ENODATA) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(ret, 0);
    // With one producer and one consumer the codes must rise without a gap; gtest evaluates its
    // argument once, so next moves by one for each record.
    ASSERT_EQ(out.code, next++);
  }
  producer.join();
  EXPECT_EQ(PipeBytes(q.GetReadFd()), 0);
}

}  // namespace
