// The libmtp backend without a device: what can be checked of its contract
// on a machine where no phone or camera is attached.
#include <gtest/gtest.h>

#include "infra/mtp/libmtp_backend.hpp"
#include "infra/mtp/mtp_devices.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "mtp_world.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

TEST(LibmtpBackend, DetectsWithoutOpeningAndAnAbsentDeviceIsNotFound) {
    auto backend = libmtp_backend_new();
    for (const auto& d : backend->detect()) {
        EXPECT_EQ(d.key.rfind("usb:", 0), 0u) << d.key;
        EXPECT_FALSE(d.name.empty());
    }
    auto opened = backend->open("usb:999:255");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::NotFound);
}

TEST(LibmtpBackend, TheDeviceLayerOnLibmtpReportsAnAbsentDeviceAsNotConnected) {
    test::MtpWorld world;  // private cache folder; the fake is replaced below
    mtp_set_backend(libmtp_backend_new());
    const RemoteServer absent{"", "No Such Device 7f3a", 0, RemoteProtocol::Mtp};
    auto listed = remote_open("mtp://No Such Device 7f3a/Internal");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::NotConnected);
    EXPECT_EQ(test::english(listed.error()), "Device “No Such Device 7f3a” is not connected");
    EXPECT_FALSE(mtp_is_connected(absent));
}

}  // namespace
}  // namespace varnwick
