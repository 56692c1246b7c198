// The peer process a vicc card starts: it must not carry away descriptors of the process that
// hosts the card (inside pcscd: pcscd's pipes, other drivers' listening sockets).
#include "vpcd/peer_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace oxl::sim::vpcd {
namespace {

TEST(PeerProcess, TheHostsDescriptorsStayWithTheHost) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);  // without O_CLOEXEC, as a host's own descriptors may be
    // `sleep PORT` stays for PORT seconds: long enough to still hold the pipe if it got it.
    std::string error;
    auto peer = PeerProcess::Start("/bin/sleep", 30, &error);
    ASSERT_NE(peer, nullptr) << error;
    ASSERT_TRUE(peer->Running());
    close(ends[1]);
    // The read end sees the end of the pipe once no process holds the write end.
    pollfd reader{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&reader, 1, 5000), 1) << "the peer holds the host's pipe";
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    EXPECT_TRUE(peer->Running());
    close(ends[0]);
    peer->End();
    EXPECT_FALSE(peer->Running());
}

}  // namespace
}  // namespace oxl::sim::vpcd
