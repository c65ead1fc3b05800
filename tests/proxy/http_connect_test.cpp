#include "proxy/http_connect.h"

#include <gmock/gmock.h>

#include "primitives/base64.h"
#include "proxy/conversation.h"
#include "proxy/ntlm.h"
#include "proxy/wire_text.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;

const std::string kOpening = "CONNECT srv1:22 HTTP/1.0\r\nHost: srv1\r\n";
const std::string kKeepAlive = "Proxy-Connection: Keep-Alive\r\n";
const std::string kNegotiateRequest =
    kOpening + "Proxy-Authorization: NTLM TlRMTVNTUAABAAAAA7IAAAAAAAAAAAAAAAAAAAAAAAA=\r\n" + kKeepAlive + "\r\n";

std::unique_ptr<Handshake> MakeNtlm(Tunnel tunnel) {
    return MakeNtlmHandshake(std::move(tunnel), L"pc");
}

Outcome ConverseNtlm(const Messages& replies, std::wstring_view login = L"alice") {
    return Converse(MakeNtlm, TunnelTo("srv1", login, L"secret"), replies);
}

std::string AuthenticateRequest(std::wstring_view domain = {}, std::wstring_view user = L"alice") {
    const NtlmChallenge challenge{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, true};
    const Buffer token = Base64Encode(NtlmBuildAuthenticate({domain, user, L"secret", L"pc"}, challenge).value());
    return kOpening + kKeepAlive + "Proxy-Authorization: NTLM " + std::string(AsText(token.View())) + "\r\n\r\n";
}

TEST(HttpConnect, WithoutCredentialsNoneAreSent) {
    EXPECT_THAT(Converse(MakeBasicHandshake, TunnelTo("srv1")).requests, ElementsAre(kOpening + "\r\n"));
    EXPECT_THAT(Converse(MakeNtlm, TunnelTo("srv1")).requests, ElementsAre(kOpening + kKeepAlive + "\r\n"));
}

TEST(HttpConnect, BasicCredentialsStayOnOneLine) {
    std::string repeated;
    for (int i = 0; i < 30; ++i) repeated += "YWFh";
    const std::pair<Tunnel, std::string> cases[] = {
        {TunnelTo("srv1", L"Aladdin", L"open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {TunnelTo("srv1", L"", L"\u00e9"), "Ouk="},
        {TunnelTo("srv1", std::wstring(90, L'a')), repeated + "Og=="},
    };
    for (const auto& [tunnel, text] : cases) {
        EXPECT_THAT(Converse(MakeBasicHandshake, tunnel).requests,
                    ElementsAre(kOpening + "Proxy-Authorization: Basic " + text + "\r\n\r\n"));
    }
}

TEST(HttpConnect, CredentialsTooLongToSendAreNotLeftOut) {
    const Tunnel tunnel = TunnelTo("srv1", L"alice", std::wstring(Buffer::kMaxCapacity, L'a'));
    EXPECT_EQ(Converse(MakeBasicHandshake, tunnel).error, Error::ProxyRejected);
}

TEST(HttpConnect, TheTunnelBeginsAfterTheEmptyLine) {
    const Messages replies{kTunnelReply, "HTTP/1.0 200\r\n\r\n", "HTTP/1.0 200 OK\nContent-Length: -1\n\n"};
    for (const HandshakeMaker make : {MakeBasicHandshake, MakeNtlm}) {
        for (const std::string& reply : replies) {
            EXPECT_EQ(Converse(make, TunnelTo("srv1"), {reply + "SSH-2.0\r\n"}).handedOver, "SSH-2.0\r\n") << reply;
        }
    }
}

TEST(HttpConnect, AnyOtherReplyIsARefusal) {
    std::string endlessLines = "HTTP/1.1 200 OK\r\n";
    while (endlessLines.size() < 70000) endlessLines += "Via: 1.1 proxy\r\n";
    const Messages replies{"HTTP/1.1 403 Forbidden\r\n",
                           "HTTP/1.1 407 Who are you\r\nProxy-Authenticate: Basic\r\n\r\n",
                           "HTTP/1.1\r\n",
                           Wire("05 ff"),
                           endlessLines,
                           "HTTP/1.1 200 " + std::string(70000, 'a')};
    for (const HandshakeMaker make : {MakeBasicHandshake, MakeNtlm}) {
        for (const std::string& reply : replies) {
            EXPECT_EQ(Converse(make, TunnelTo("srv1"), {reply}).error, Error::ProxyRejected) << reply.substr(0, 40);
        }
    }
}

TEST(HttpNtlm, AnswersTheChallengeAndSkipsItsBody) {
    const std::string header =
        "HTTP/1.1 407 Who are you\r\nProxy-Authenticate: Negotiate\r\ncontent-LENGTH:  20 \r\n"
        "PROXY-authenticate:NTLM  " +
        kNtlmChallenge + "\r\n\r\n";
    const Outcome outcome = ConverseNtlm({header + "HTTP/1.1 2", "00 body\r\n\n" + kTunnelReply + "SSH-"});
    EXPECT_THAT(outcome.requests, ElementsAre(kNegotiateRequest, AuthenticateRequest()));
    EXPECT_EQ(outcome.handedOver, "SSH-");
}

TEST(HttpNtlm, TheFirstBackslashPartsDomainFromUser) {
    EXPECT_EQ(ConverseNtlm({ChallengeReply()}, L"CORP\\a\\b").requests.back(), AuthenticateRequest(L"CORP", L"a\\b"));
    EXPECT_EQ(ConverseNtlm({ChallengeReply()}, L"alice\\").requests.back(), AuthenticateRequest(L"", L"alice\\"));
}

TEST(HttpNtlm, TwoChallengesGetOneAnswer) {
    const std::string second = "Proxy-Authenticate: NTLM " + std::string(44, 'A') + "\r\n\r\n";
    EXPECT_THAT(ConverseNtlm({ChallengeReply(kNtlmChallenge, second)}).requests,
                ElementsAre(kNegotiateRequest, AuthenticateRequest()));
}

TEST(HttpNtlm, AnUnusableChallengeIsARefusal) {
    Messages replies{
        ChallengeReply(""),
        ChallengeReply("*" + kNtlmChallenge),
        ChallengeReply(std::string(42, 'A') + "=="),  // 31 bytes
        "HTTP/1.1 407 Who are you\r\nProxy-Authenticate: ntlm " + kNtlmChallenge + "\r\n\r\n",
    };
    for (const std::string length : {"-1", "2147483647", "18446744073709551617", "12x", ""}) {
        replies.push_back(ChallengeReply(kNtlmChallenge, "Content-Length: " + length + "\r\n\r\n"));
    }
    for (const std::string& reply : replies) {
        const Outcome outcome = ConverseNtlm({reply});
        EXPECT_EQ(outcome.error, Error::ProxyRejected) << reply;
        EXPECT_THAT(outcome.requests, ElementsAre(kNegotiateRequest));
    }
}

TEST(HttpNtlm, ASecondChallengeIsARefusal) {
    EXPECT_EQ(ConverseNtlm({ChallengeReply(), ChallengeReply()}).error, Error::ProxyRejected);
}

}  // namespace
}  // namespace kiv::test
