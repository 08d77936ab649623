// The modem interface library stand-in on its own: what goes on the wire,
// how channels are handed out and freed, the channel event, the end point
// rule, and its smaller entries.
#include "http_sink.h"
#include "modem_fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

using hu::test::HttpSink;
using hu::test::SinkRequest;

// Drives the library from three sides: Control sets its behaviour by text commands, wrapper_ makes
// the calls a program would make, and the journal shows what the library did. A test has to set an
// end point before its requests can reach a peer.
class ModemLibrary : public hu::test::ModemTest {
 protected:
  // A failed ASSERT leaves this helper only, not the test that called it; the test then goes on
  // with whatever end point was set before.
  void UseSink(const HttpSink& sink) {
    ASSERT_TRUE(sink.Started());
    ASSERT_EQ(Control("endpoint " + sink.Endpoint()), "OK");
  }
  // Waits for the channel's last status as the library journals it.
  bool WaitForStatus(uint32_t channel, int32_t status) {
    return WaitForCall("ChannelStatus " + std::to_string(channel) + " -> " + std::to_string(status));
  }
};

TEST_F(ModemLibrary, PutsTheRequestOnTheWireAsGivenAndSignalsOnce) {
  HttpSink sink;
  UseSink(sink);
  SinkRequest request;
  request.header = "X-A: 1";  // no final CR LF: the library adds one
  // The length is given because the body starts with a zero byte, which would end the text at
  // once; 6 is two control bytes and four letters.
  request.body = std::string("\0\1body", 6);
  const uint32_t channel = Send(request);
  ASSERT_EQ(channel, 1u);
  ASSERT_TRUE(WaitForStatus(channel, ModemAPI_DataAvailable));
  EXPECT_EQ(sink.Raw(1), "POST /tqv/upload HTTP/1.1\r\nX-A: 1\r\n\r\n" + request.body);

  // The event is found by name, EVENTCH and the channel number. It has to be opened before the
  // response is fetched, because fetching closes the library's own handle.
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"EVENTCH1");
  ASSERT_NE(event, nullptr);
  // The library journals the last status just before it signals: wait for
  // the signal itself, then see that it came once.
  EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
  // The wait above used up the signal. A wait of zero would succeed here if the event had stayed
  // set or been set again.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "signalled once";
  const std::vector<std::string> journal = Journal();
  std::vector<std::string> states;
  for (const std::string& call : journal) {
    // The blank after the 1 keeps channels 10 to 16 out of the match.
    if (call.rfind("ChannelStatus 1 ", 0) == 0) states.push_back(call);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"ChannelStatus 1 -> 2", "ChannelStatus 1 -> 3"}));

  // Asking for this status does not free the channel; fetching the response does.
  EXPECT_EQ(wrapper_.GetChannelStatus(channel), ModemAPI_DataAvailable);
  uint32_t dataLength = 0, headerLength = 0;
  ASSERT_EQ(wrapper_.GetResponseSize(channel, &dataLength, &headerLength), 0);
  EXPECT_EQ(dataLength, 0u);
  std::vector<char> header(headerLength + 1, '\0');
  // No data buffer is given, as the size call has just reported a body of 0 bytes.
  ModemResponse response = {};
  response.header = header.data();
  response.headerLength = headerLength;
  ASSERT_EQ(wrapper_.GetResponse(channel, &response), 0);
  EXPECT_EQ(response.statusCode, 200u);
  const std::string head(header.data(), headerLength);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  char value[8];
  EXPECT_EQ(wrapper_.ParseHeader(head.c_str(), headerLength, "Content-Length", value, sizeof value), 0);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(wrapper_.ParseHeader(head.c_str(), headerLength, "X-Status", value, sizeof value), -1);
  // Fetching frees the channel and closes the library's handle of its event.
  EXPECT_EQ(wrapper_.GetChannelStatus(channel), ModemAPI_NotYourCh);
  EXPECT_EQ(wrapper_.GetResponse(channel, &response), -1);
  CloseHandle(event);
  // The test's handle was the last one. Had the library kept its own, the named event would still
  // exist and could be opened.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"EVENTCH1"), nullptr);
}

TEST_F(ModemLibrary, ChannelsAreTakenLowestFirstAndFreedAgain) {
  // Seventeen scripted answers: sixteen for the first round and one for the request that takes
  // channel 5 again. None of the requests is answered, so their channels stay taken.
  HttpSink sink(std::vector<std::string>(17, "hang"));
  UseSink(sink);
  for (uint32_t expected = 1; expected <= 16; ++expected) EXPECT_EQ(Send(SinkRequest()), expected);
  const SinkRequest another;
  ModemRequest seventeenth = another.Record();
  // All sixteen channels are in use, so the library answers -2, the same code as for a busy modem.
  // This request takes no scripted answer.
  EXPECT_EQ(wrapper_.SendRequest(&seventeenth), -2);
  // Either state is right, depending on how far the sending has come when the test asks.
  const int32_t fifth = wrapper_.GetChannelStatus(5);
  EXPECT_TRUE(fifth == ModemAPI_Sending || fifth == ModemAPI_WaitingResponse) << fifth;
  EXPECT_TRUE(wrapper_.AbortRequest(5));
  EXPECT_FALSE(wrapper_.AbortRequest(5)) << "nothing left in flight on it";
  EXPECT_EQ(wrapper_.GetChannelStatus(5), ModemAPI_NotYourCh);
  // Channel 5 is now the lowest free one, and the only one.
  EXPECT_EQ(Send(SinkRequest()), 5u);
  // Channel numbers run from 1 to 16; the two values just outside are answered like a channel that
  // is not in use.
  EXPECT_EQ(wrapper_.GetChannelStatus(0), ModemAPI_NotYourCh);
  EXPECT_EQ(wrapper_.GetChannelStatus(17), ModemAPI_NotYourCh);
}

TEST_F(ModemLibrary, OnlyLoopbackEndPointsAreUsed) {
  // A foreign address, a host name, a missing port, port 0 and a port above 65535. The command
  // accepts them all; the refusal comes when a request is sent.
  const char* endpoints[] = {"10.0.0.1:80", "example.com:80", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:99999"};
  for (const char* endpoint : endpoints) {
    SCOPED_TRACE(endpoint);
    ASSERT_EQ(Control(std::string("endpoint ") + endpoint), "OK");
    const uint32_t channel = Send(SinkRequest());
    int32_t status = ModemAPI_Sending;
    // The condition keeps the status it read. A failure is told once and frees the channel, so
    // asking again after the wait would give ModemAPI_NotYourCh instead of ModemAPI_ConnFailed.
    ASSERT_TRUE(hu::WaitUntil([&] { return (status = wrapper_.GetChannelStatus(channel)) != ModemAPI_Sending; }));
    EXPECT_EQ(status, ModemAPI_ConnFailed);
    EXPECT_TRUE(JournalMentions(std::string("\"") + endpoint + "\" -> refused"));
    // A failure is told once; then the channel is free.
    EXPECT_EQ(wrapper_.GetChannelStatus(channel), ModemAPI_NotYourCh);
  }
}

TEST_F(ModemLibrary, RefusedRequestsAndSmallerEntries) {
  // One command sets both answers: GetStatus returns -2, and SendRequest refuses with the same
  // code until the status is 0 again.
  ASSERT_EQ(Control("status -2"), "OK");
  EXPECT_EQ(wrapper_.GetStatus(), -2);
  const SinkRequest request;
  ModemRequest busy = request.Record();
  EXPECT_EQ(wrapper_.SendRequest(&busy), -2);
  ASSERT_EQ(Control("status 0"), "OK");
  SinkRequest noLine;
  noLine.line.clear();
  ModemRequest incomplete = noLine.Record();
  // A request without a request line is answered with -1, like a null request, which keeps wrong
  // calls apart from the busy answer -2.
  incomplete.requestLine = nullptr;
  EXPECT_EQ(wrapper_.SendRequest(&incomplete), -1);
  EXPECT_EQ(wrapper_.SendRequest(nullptr), -1);

  ASSERT_EQ(Control("sms RDM call the office"), "OK");
  char text[kModemSmsBytes];
  uint32_t word = 0;
  // Asking for another key word fails and leaves the message in place; the matching read takes it,
  // so the third read finds nothing.
  EXPECT_EQ(wrapper_.ReadSMS("dcts", &word, text), -1);
  EXPECT_EQ(wrapper_.ReadSMS("RDM", &word, text), 0);
  EXPECT_STREQ(text, "call the office");
  EXPECT_EQ(wrapper_.ReadSMS("RDM", &word, text), -1);
  EXPECT_EQ(wrapper_.ConnStatus(1, 2, 3, 4), 0);

  // The numbers are the result to return and how many calls it covers. After two calls GetStatus
  // gives its normal 0 again.
  ASSERT_EQ(Control("fail GetStatus -5 2"), "OK");
  EXPECT_EQ(wrapper_.GetStatus(), -5);
  EXPECT_EQ(wrapper_.GetStatus(), -5);
  EXPECT_EQ(wrapper_.GetStatus(), 0) << "the rule covered two calls";
  // Commands with missing arguments or a file that does not exist must not be answered with OK.
  EXPECT_NE(Control("fail GetStatus"), "OK");
  EXPECT_NE(Control("size 1"), "OK");
  EXPECT_NE(Control("calibration /nonexistent"), "OK");
}

// A loopback peer that answers one request with fixed bytes and closes.
class RawAnswer {
 public:
  // The socket already listens before the thread starts, so a client may connect as soon as the
  // constructor returns; the connection waits in the backlog until accept takes it. The port is
  // left 0 in the address, so the system picks a free one, and getsockname reads it back for
  // Endpoint.
  explicit RawAnswer(std::string answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a thread still waiting in accept, without which join would hang if no
  // client ever came. The descriptor is closed after the join, so Serve never works on a closed or
  // reused number.
  ~RawAnswer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    std::string request;
    char chunk[1024];
    // Reads up to the empty line that ends the request header and does not wait for a body. The
    // search covers the collected text, so an end mark split over two reads is found too.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(peer, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request.append(chunk, static_cast<size_t>(n));
    }
    // MSG_NOSIGNAL turns a connection closed by the client into an error code instead of a SIGPIPE
    // that would end the test program. With an empty answer the peer just sees the close.
    send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(peer);
  }

  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ModemLibrary, ReadsAnswersOfEveryFraming) {
  struct Case {
    const char* name;
    std::string answer;
    int32_t status;
    std::string body;
  };
  // Bodies end in three ways: by chunks, 5 and 6 bytes joined to "hello world" with the chunk
  // extension dropped; by the close when no length is given; by length, where 2 keeps "ab" of
  // "abcdef". An answer that promises 20 bytes and brings 3 is a failure, not a short body.
  const Case cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n",
       ModemAPI_DataAvailable, "hello world"},
      {"until the close", "HTTP/1.0 201 Created\r\nX-Status: 200 OK\r\n\r\nabc", ModemAPI_DataAvailable, "abc"},
      {"by length, more sent", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nabcdef", ModemAPI_DataAvailable, "ab"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nabc", ModemAPI_ResponseFailed, ""},
      {"not HTTP", "SMTP ready\r\n\r\n", ModemAPI_ResponseFailed, ""},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ModemAPI_ResponseFailed, ""},
      {"closed without answer", "", ModemAPI_ResponseFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each case, since one serves a single connection.
    RawAnswer peer(c.answer);
    ASSERT_EQ(Control("endpoint " + peer.Endpoint()), "OK");
    const uint32_t channel = Send(SinkRequest());
    int32_t status = ModemAPI_Sending;
    // Waits through both states of a request under way and keeps the final status, because a
    // failure can be read just once.
    ASSERT_TRUE(hu::WaitUntil([&] {
      status = wrapper_.GetChannelStatus(channel);
      return status != ModemAPI_Sending && status != ModemAPI_WaitingResponse;
    }));
    EXPECT_EQ(status, c.status);
    // A failed channel is already free, so there is no response to fetch.
    if (status != ModemAPI_DataAvailable) continue;
    uint32_t dataLength = 0, headerLength = 0;
    ASSERT_EQ(wrapper_.GetResponseSize(channel, &dataLength, &headerLength), 0);
    std::vector<char> data(dataLength + 1, '\0'), header(headerLength + 1, '\0');
    ModemResponse response = {reinterpret_cast<uint8_t*>(data.data()), dataLength, header.data(), headerLength, 0};
    ASSERT_EQ(wrapper_.GetResponse(channel, &response), 0);
    EXPECT_EQ(std::string(data.data(), dataLength), c.body);
    // The name is turned into a string so that the texts are compared, not the pointers.
    if (std::string(c.name) == "until the close") {
      EXPECT_EQ(response.statusCode, 201u);
      char value[16];
      EXPECT_EQ(wrapper_.ParseHeader(header.data(), headerLength, "X-Status", value, sizeof value), 0);
      EXPECT_STREQ(value, "200 OK");
    }
  }
}

}  // namespace
