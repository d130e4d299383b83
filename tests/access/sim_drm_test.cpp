// The simulated display driver itself: what the probe tests rely on it to catch.

#include "sim_drm/sim_drm.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>

namespace {

// Installs a fresh default panel and opens both nodes. The primary node serves events and property
// blobs, the control node serves resources, objects and property sets. A test that closes a
// descriptor for good sets its member to -1, so that TearDown leaves that number alone.
class SimDrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simdrm::Install(simdrm::DefaultPanel(&ids_));
    primary_ = drmOpen(kDisplayDriverName, nullptr);
    control_ = drmOpenControl(kDisplayDriverControlMinor);
    ASSERT_GE(primary_, 0);
    ASSERT_GE(control_, 0);
  }
  void TearDown() override {
    if (primary_ >= 0) drmClose(primary_);
    if (control_ >= 0) drmClose(control_);
  }

  simdrm::DefaultIds ids_{};
  int primary_ = -1;
  int control_ = -1;
};

TEST_F(SimDrmTest, CallsOnTheWrongNodeFailAndAreRecorded) {
  EXPECT_EQ(drmModeGetResources(primary_), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(drmModeGetPropertyBlob(control_, 1), nullptr);
  DrmEventRequest req{ids_.crtc, kDrmObjectCrtc, kDrmEventPower, 0, 0, 0, 0};
  EXPECT_EQ(drmIoctl(control_, kDrmIoctlRegisterEvent, &req), -1);
  // This call returns its error as a negative number, where drmModeGetResources returns null and
  // leaves the reason in errno.
  EXPECT_EQ(drmModeObjectSetProperty(primary_, ids_.crtc, DRM_MODE_OBJECT_CRTC, 1, 0), -EBADF);
  EXPECT_EQ(drmModeGetConnector(12345, ids_.connector), nullptr);
  EXPECT_EQ(simdrm::Misuses().size(), 5u);
  // A refused call hands out no object, so there is nothing to free.
  EXPECT_EQ(simdrm::LiveObjects(), 0u);
}

TEST_F(SimDrmTest, CountsObjectsAndDescriptorsNotGivenBack) {
  drmModeResPtr res = drmModeGetResources(control_);
  ASSERT_NE(res, nullptr);
  drmModeConnectorPtr conn = drmModeGetConnector(control_, res->connectors[0]);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(simdrm::LiveObjects(), 2u);
  drmModeFreeConnector(conn);
  drmModeFreeEncoder(reinterpret_cast<drmModeEncoderPtr>(res));  // wrong kind: refused
  EXPECT_EQ(simdrm::Misuses().size(), 1u);
  // The refused free left the object alive, so it still has to be freed by the function for its
  // kind.
  drmModeFreeResources(res);
  EXPECT_EQ(simdrm::LiveObjects(), 0u);
  EXPECT_EQ(simdrm::OpenDescriptors(), 2u);
  close(primary_);  // closed without drmClose: still counted as closed
  EXPECT_EQ(simdrm::OpenDescriptors(), 1u);
  primary_ = -1;
}

// A number closed with close() and handed out again by the driver names the new node
// from its first call on; quiet or not, a call on the wrong node or on a number never
// handed out is refused and recorded.
TEST_F(SimDrmTest, DescriptorsAreCheckedByNumberAndKindQuietOrNot) {
  close(primary_);
  const int again = drmOpen(kDisplayDriverName, nullptr);
  // As the number is the same, primary_ now names the new descriptor and TearDown closes it
  // without further care.
  ASSERT_EQ(again, primary_);  // the lowest free number
  simdrm::SetBlob(5, std::vector<uint8_t>(16, 0xab));
  drm_mode_get_blob request{5, 0, 0};
  EXPECT_EQ(drmIoctl(again, DRM_IOCTL_MODE_GETPROPBLOB, &request), 0);
  EXPECT_TRUE(simdrm::Misuses().empty());
  EXPECT_EQ(simdrm::OpenDescriptors(), 2u);
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    // Each round counts from zero: one misuse for the wrong node and one for the unknown number
    // 12345.
    simdrm::ClearRecords();
    simdrm::SetQuiet(quiet);
    // The call before wrote the answer 16 into length. Left there, it would match the blob exactly
    // and ask for its bytes at address 0.
    request.length = 0;  // asks the length alone
    EXPECT_EQ(drmIoctl(again, DRM_IOCTL_MODE_GETPROPBLOB, &request), 0);
    EXPECT_EQ(drmModeGetResources(again), nullptr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(drmModeObjectSetProperty(12345, ids_.crtc, DRM_MODE_OBJECT_CRTC, 1, 0), -EBADF);
    simdrm::SetQuiet(false);
    EXPECT_EQ(simdrm::Misuses().size(), 2u);
  }
}

TEST_F(SimDrmTest, FailuresSkipAndRepeatAsAsked) {
  // Skips one call, then fails two: the first and fourth calls succeed, the second and third
  // return null with EIO. The call count below includes the failed ones.
  simdrm::FailCall(simdrm::Call::kGetCrtc, EIO, 1, 2);
  drmModeCrtcPtr first = drmModeGetCrtc(control_, ids_.crtc);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(drmModeGetCrtc(control_, ids_.crtc), nullptr);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(drmModeGetCrtc(control_, ids_.crtc), nullptr);
  drmModeCrtcPtr later = drmModeGetCrtc(control_, ids_.crtc);
  EXPECT_NE(later, nullptr);
  drmModeFreeCrtc(first);
  drmModeFreeCrtc(later);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kGetCrtc), 4u);
  // Without a skip or a repeat count, the very next call fails.
  simdrm::FailCall(simdrm::Call::kOpenControl, EACCES);
  EXPECT_EQ(drmOpenControl(kDisplayDriverControlMinor), -EACCES);
}

TEST_F(SimDrmTest, PropertySetsAreCheckedLikeTheDriverDoes) {
  drmModeObjectPropertiesPtr props =
      drmModeObjectGetProperties(control_, ids_.crtc, DRM_MODE_OBJECT_CRTC);
  ASSERT_NE(props, nullptr);
  uint32_t mode_id = 0, irq_id = 0;
  // Property ids are found by name, as a client of the driver has to do. Each property is freed
  // within the loop, since only its id is needed afterwards.
  for (uint32_t i = 0; i < props->count_props; i++) {
    drmModePropertyPtr p = drmModeGetProperty(control_, props->props[i]);
    if (std::string(p->name) == kPropEk4Mode) mode_id = p->prop_id;
    if (std::string(p->name) == kPropHistIrq) irq_id = p->prop_id;
    drmModeFreeProperty(p);
  }
  drmModeFreeObjectProperties(props);
  EXPECT_EQ(drmModeObjectSetProperty(control_, ids_.crtc, DRM_MODE_OBJECT_CRTC, mode_id, 2),
            -EINVAL);  // not one of the enum's values
  EXPECT_EQ(drmModeObjectSetProperty(control_, ids_.crtc, DRM_MODE_OBJECT_CRTC, mode_id,
                                     simdrm::kDefaultEk4EnumBase + 1),
            0);
  // The id is valid, but the connector does not carry this property, so the object has to be
  // checked along with the id.
  EXPECT_EQ(
      drmModeObjectSetProperty(control_, ids_.connector, DRM_MODE_OBJECT_CONNECTOR, irq_id, 1),
      -EINVAL);  // a CRTC property
  EXPECT_EQ(simdrm::PropertyValue(ids_.crtc, kPropEk4Mode), simdrm::kDefaultEk4EnumBase + 1);
  // Refused sets are recorded too: of the three, only the one at index 1 was accepted.
  ASSERT_EQ(simdrm::PropertySets().size(), 3u);
  EXPECT_EQ(simdrm::PropertySets()[1].name, kPropEk4Mode);
}

// The blob read the probes make without libdrm's allocation: the bytes come only
// when the length asked for is the blob's; the length is answered either way.
TEST_F(SimDrmTest, BlobIoctlCopiesOnlyAnExactLength) {
  simdrm::SetBlob(5, std::vector<uint8_t>(16, 0xab));
  // For the 16-byte blob 5, asking for 8 or 32 bytes succeeds without copying and answers 16. Blob
  // 6 does not exist: the call fails and length keeps the 16 the caller put there.
  struct Case {
    uint32_t blob;
    uint32_t length;
    int ret;
    uint32_t answered;
    bool copied;
  } cases[] = {
      {5, 16, 0, 16, true}, {5, 8, 0, 16, false}, {5, 32, 0, 16, false}, {6, 16, -1, 16, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Starts as zeros, so a first byte of 0xab shows that the blob was copied.
    uint8_t buf[32] = {};
    drm_mode_get_blob request{c.blob, c.length, reinterpret_cast<uintptr_t>(buf)};
    EXPECT_EQ(drmIoctl(primary_, DRM_IOCTL_MODE_GETPROPBLOB, &request), c.ret);
    EXPECT_EQ(request.length, c.answered);
    EXPECT_EQ(buf[0], c.copied ? 0xab : 0);
  }
  // The length matches the blob but there is no buffer, so the injected failure has to come before
  // any copy.
  drm_mode_get_blob request{5, 16, 0};
  simdrm::FailCall(simdrm::Call::kGetPropertyBlob, EIO);
  EXPECT_EQ(drmIoctl(primary_, DRM_IOCTL_MODE_GETPROPBLOB, &request), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(drmIoctl(control_, DRM_IOCTL_MODE_GETPROPBLOB, &request), -1);
  // Only the call on the control node is a misuse; the missing blob and the injected failure are
  // ordinary errors. The count of six covers the four cases and both calls after them.
  EXPECT_EQ(simdrm::Misuses().size(), 1u);
  EXPECT_EQ(simdrm::CallCount(simdrm::Call::kGetPropertyBlob), 6u);
  EXPECT_TRUE(simdrm::Ioctls().empty());  // a read, not a request to the driver
}

TEST_F(SimDrmTest, EventsReachOnlyRegisteredDescriptors) {
  int other = drmOpen(kDisplayDriverName, nullptr);
  DrmEventRequest req{ids_.crtc, kDrmObjectCrtc, kDrmEventHistogram, 0, 0, 0, 0};
  ASSERT_EQ(drmIoctl(primary_, kDrmIoctlRegisterEvent, &req), 0);
  uint32_t blob = 5;
  // The result is the number of descriptors reached: primary_ alone has registered for this event.
  EXPECT_EQ(simdrm::SendEvent(ids_.crtc, kDrmEventHistogram, &blob, sizeof(blob)), 1);
  pollfd fds[2] = {{primary_, POLLIN, 0}, {other, POLLIN, 0}};
  ASSERT_EQ(poll(fds, 2, 1000), 1);
  EXPECT_TRUE(fds[0].revents & POLLIN);
  uint8_t buf[64];
  // The 4-byte blob id follows 40 bytes of event header, which makes 44; the header's own length
  // field counts the whole event too.
  ASSERT_EQ(read(primary_, buf, sizeof(buf)), 44);
  uint32_t header[2];
  memcpy(header, buf, sizeof(header));
  EXPECT_EQ(header[0], kDrmEventHistogram);
  EXPECT_EQ(header[1], 44u);
  // Writing straight to a descriptor needs no registration, so the event arrives on other, which
  // never asked for one.
  EXPECT_EQ(simdrm::WriteDrmEvent(other, kDrmEventPower, req, &blob, 4), 0);
  ASSERT_EQ(read(other, buf, sizeof(buf)), 44);
  // The control node takes no events, even when one is written to it directly.
  EXPECT_EQ(simdrm::WriteEvent(control_, buf, 8), -EBADF);
  drmClose(other);
}

}  // namespace
