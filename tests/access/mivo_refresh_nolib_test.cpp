// A binary that does not carry libhxutils.so: the direct variants cannot load it.

#include <gtest/gtest.h>

#include <cerrno>

#include "access/mivo_screen_refresh_imp.h"
#include "access/mivo_subject_pu_imp.h"
#include "log_capture.h"

namespace {

// A failed Init must not leave an object that can be used: each later request is refused by
// itself, with the same -EINVAL.
TEST(DirectVariantsWithoutHostUtilities, FailInitAndEveryRequest) {
  LogCapture log;
  MivoScreenRefesh refresher(0);
  EXPECT_EQ(refresher.Init(), -EINVAL);
  EXPECT_EQ(refresher.TriggerUpdate(), -EINVAL);
  MivoPartialUpdateSubject subject(0);
  EXPECT_EQ(subject.Init(), -EINVAL);
  EXPECT_EQ(subject.Register("KivPuObserver", nullptr), -EINVAL);
  // Both classes log under their own name, so a reader can tell which of the two could not load
  // the library.
  EXPECT_TRUE(log.Contains("MivoScreenRefesh::Init():"));
  EXPECT_TRUE(log.Contains("failed to open the hxutils lib libhxutils.so ret "));
  EXPECT_TRUE(log.Contains("MivoPartialUpdateSubject::Init():"));
}

}  // namespace
