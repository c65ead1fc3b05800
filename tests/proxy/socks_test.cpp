#include "proxy/socks.h"

#include <gmock/gmock.h>

#include "proxy/conversation.h"
#include "proxy/wire_text.h"

namespace kiv::test {
namespace {

using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::SizeIs;

const std::string kGreeting = Wire("05 05 00 01 02 03 80");
const std::string kConnectRequest = Wire("05 01 00 03 04 73727631 0016");
const std::string kWantsNothing = Wire("05 00");
const std::string kWantsPassword = Wire("05 02");
const std::string kLoginAccepted = Wire("01 00");

std::unique_ptr<Handshake> MakeSocks4(Tunnel tunnel) {
    return MakeSocks4Handshake(std::move(tunnel), 0xC000020A);
}

TEST(Socks4, SendsTheAddressOrTheNameAndTakesOnlyItsReply) {
    const Messages granted{Wire("00 5a 0000 00000000") + "SSH-"};
    const Outcome byAddress = Converse(MakeSocks4, TunnelTo("srv1", L"bob"), granted);
    EXPECT_THAT(byAddress.requests, ElementsAre(Wire("04 01 0016 c000020a 626f6200")));
    EXPECT_EQ(byAddress.handedOver, "SSH-");

    const Outcome byName = Converse(MakeSocks4aHandshake, TunnelTo("srv1", L"bob"), granted);
    EXPECT_THAT(byName.requests, ElementsAre(Wire("04 01 0016 00000001 626f6200 7372763100")));
    EXPECT_EQ(byName.handedOver, "SSH-");
}

TEST(Socks4, ARefusalNeedsOnlyTwoBytes) {
    EXPECT_EQ(Converse(MakeSocks4, TunnelTo("srv1"), {Wire("00 5b")}).error, Error::ProxyRejected);
}

TEST(Socks4, TextThatDoesNotFitItsFieldFailsTheAttempt) {
    EXPECT_THAT(Converse(MakeSocks4, TunnelTo("srv1", std::wstring(1015, L'a'))).requests, ElementsAre(SizeIs(1024)));
    EXPECT_EQ(Converse(MakeSocks4, TunnelTo("srv1", std::wstring(1016, L'a'))).error, Error::ProxyRejected);
    EXPECT_EQ(Converse(MakeSocks4aHandshake, TunnelTo(std::string(1012, 'a'), L"bob")).error, Error::InvalidHostname);
    EXPECT_EQ(Converse(MakeSocks4aHandshake, TunnelTo("srv1", L"bob\0elsewhere"sv)).error, Error::ProxyRejected);
}

TEST(Socks5, LogsInWhenAskedTo) {
    const Outcome outcome = Converse(MakeSocks5Handshake, TunnelTo("srv1", L"bob", L"p\u00e9"),
                                     {kWantsPassword, kLoginAccepted, Wire("05 00 00 01 7f000001 0016")});
    EXPECT_THAT(outcome.requests, ElementsAre(kGreeting, Wire("01 03 626f62 02 70e9"), kConnectRequest));
    EXPECT_EQ(outcome.handedOver, "");
}

TEST(Socks5, TakesExactlyTheReplyWhateverItsAddress) {
    for (const char* address : {"01 7f000001 0016", "03 02 6162 0016", "03 00 0016",
                                "04 00000000 00000000 00000000 00000001 0016", "09 00"}) {
        const Outcome outcome = Converse(MakeSocks5Handshake, TunnelTo("srv1", L"unasked", L"for"),
                                         {kWantsNothing, Wire("05 00 00") + Wire(address) + "SSH-"});
        EXPECT_THAT(outcome.requests, ElementsAre(kGreeting, kConnectRequest));
        EXPECT_EQ(outcome.handedOver, "SSH-") << address;
    }
}

TEST(Socks5, EachRefusalHasItsCode) {
    const std::pair<Messages, Error> cases[] = {
        {{Wire("05 ff")}, Error::ProxyClosed},
        {{Wire("05 01")}, Error::ProxyClosed},
        {{kWantsPassword, Wire("01 01")}, Error::ProxyRejected},
        {{kWantsNothing, Wire("05 05")}, Error::ProxyRejected},
    };
    for (const auto& [replies, error] : cases) {
        EXPECT_EQ(Converse(MakeSocks5Handshake, TunnelTo("srv1"), replies).error, error)
            << Hex(AsBytes(replies.back()));
    }
}

TEST(Socks5, TextThatDoesNotFitItsFieldFailsTheAttempt) {
    const auto converse = [](size_t host, size_t login, size_t password) {
        const Tunnel tunnel = TunnelTo(std::string(host, 'h'), std::wstring(login, L'l'), std::wstring(password, L'p'));
        return Converse(MakeSocks5Handshake, tunnel, {kWantsPassword, kLoginAccepted});
    };
    EXPECT_THAT(converse(255, 255, 255).requests, ElementsAre(kGreeting, SizeIs(513), SizeIs(262)));
    EXPECT_EQ(converse(256, 1, 1).error, Error::InvalidHostname);
    EXPECT_EQ(converse(1, 256, 1).error, Error::ProxyRejected);
    EXPECT_EQ(converse(1, 1, 256).error, Error::ProxyRejected);
}

}  // namespace
}  // namespace kiv::test
