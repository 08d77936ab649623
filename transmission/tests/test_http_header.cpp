// The header block builder, the response header parser and Base64.
#include <transmission/http_header.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Clears the whole field before copying, so nothing of a longer earlier text stays behind. The
// copy stops at the field's size, and a text that fills it has no terminator. The array reference
// accepts fields of exactly kHttpTextBytes, so a buffer of another size does not compile.
void SetText(char (&field)[kHttpTextBytes], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// A compressed time history as the GPRS worker sends it.
HttpRequestInfo TimeHistoryRequest() {
  // The complete request that the header tests start from. They change one part of it at a time,
  // so a different result can be traced to that change.
  HttpRequestInfo info{};
  info.method = HTTP_METHOD_POST;
  info.separateRequestLine = 1;
  SetText(info.host, "backoffice.example");
  SetText(info.uri, "/tqv/upload");
  SetText(info.credentials, "user:secret");
  info.encodeCredentials = 1;
  info.sourceAppKind = HTTP_SRC_CLIENT_ZIP;
  info.destinationAppKind = HTTP_DST_TQV_ZIP;
  // The third value is the weekday, 4 for Thursday; the date is 5 January 2012, sent as 2012-01-05
  // 07:08:09.
  info.timeStamp = {2012, 1, 4, 5, 7, 8, 9, 0};
  info.callMode = 1;
  info.requestTypeKind = HTTP_REQTYPE_SRV_REQ_RESP;
  info.contentTypeKind = HTTP_CONTENT_GZIP;
  info.contentLength = 1234;
  std::memcpy(info.vin, "ZZZDEMTRK00000042", kHttpVinBytes);
  info.vinValid = 1;
  return info;
}

// The lines in the exact order the builder must give them, with the credentials user:secret in
// Base64. The block ends with the CR LF of its last line; the empty line that closes an HTTP
// header is not part of it.
const std::string kTimeHistoryBlock =
    "Host: backoffice.example\r\n"
    "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"
    "X-Vin: ZZZDEMTRK00000042\r\n"
    "X-SrcApp: tqv_client_zip\r\n"
    "X-DstApp: tqvZip\r\n"
    "X-TimeStamp: 2012-01-05 07:08:09\r\n"
    "X-DeviceCallMode: 1\r\n"
    "X-RequestType: SRV_REQ_RESP\r\n"
    "Content-Type: application/x-gzip\r\n"
    "Content-Encoding: gzip\r\n"
    "Content-Length: 1234\r\n";

struct Built {
  bool ok = false;
  std::string block;
  std::string requestLine;
  // Starts at 77, a value the builder does not set, so a flag left alone can be told from 0 and 1.
  DWORD requestLineWritten = 77;
  bool untouched = true;  // output and length as they were before the call
};

// Calls the builder on buffers filled with marker values, so that any write shows. The outputSize
// argument changes only what the builder is told; the real buffer always has kHttpHeaderBytes,
// which lets a test pass a wrong size without risking an overrun.
Built Build(const HttpRequestInfo& info, DWORD basicAuth = 1, DWORD protoVer = 1, DWORD outputSize = kHttpHeaderBytes) {
  HttpBuffer http(basicAuth, protoVer);
  std::vector<char> output(kHttpHeaderBytes, '\xAA');
  char requestLine[1024] = {};
  DWORD length = 0xDEAD;
  Built built;
  built.ok = BuildHttpHeader(&http, &info, output.data(), outputSize, &length, requestLine, sizeof requestLine,
                             &built.requestLineWritten);
  // Both must still hold their markers: a refused request may change neither the output nor the
  // length.
  built.untouched = length == 0xDEAD && output == std::vector<char>(kHttpHeaderBytes, '\xAA');
  if (built.ok) {
    built.block.assign(output.data(), length);
    EXPECT_EQ(std::strlen(output.data()), length);
    // On success the rest of the buffer has to be zero, not just the byte after the text.
    for (size_t i = length; i < output.size(); ++i) EXPECT_EQ(output[i], 0) << "beyond the text at " << i;
  }
  built.requestLine = requestLine;
  return built;
}

TEST(HttpHeader, CompressedTimeHistoryBlockAndSeparateRequestLine) {
  const Built built = Build(TimeHistoryRequest());
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.block, kTimeHistoryBlock);
  // The separate line has no method in front, unlike the line placed inside the block.
  EXPECT_EQ(built.requestLine, "/tqv/upload HTTP/1.1");
  EXPECT_EQ(built.requestLineWritten, 1u);

  // A request line that does not fit the caller's buffer is cut, flagged 0,
  // and the block is built all the same.
  HttpBuffer http(1, 1);
  const HttpRequestInfo info = TimeHistoryRequest();
  char output[kHttpHeaderBytes];
  // The line has 20 characters and cannot fit in 8 bytes. The flag starts at 5, so the 0 checked
  // below must have been written by the builder.
  char shortLine[8];
  DWORD length = 0;
  DWORD written = 5;
  ASSERT_TRUE(BuildHttpHeader(&http, &info, output, sizeof output, &length, shortLine, sizeof shortLine, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(std::string(output, length), kTimeHistoryBlock);
}

TEST(HttpHeader, VariantsOfTheBlock) {
  struct Case {
    const char* name;
    std::function<void(HttpRequestInfo&)> change;
    DWORD basicAuth;
    DWORD protoVer;
    std::function<void(const Built&)> check;
  };
  // Each case alters the standard request and checks just what should follow from it. The longest
  // host is 251 characters: with "Host: ", CR LF and a terminator that makes 260 bytes.
  const std::vector<Case> cases = {
      {"basicAuth 0", [](HttpRequestInfo&) {}, 0, 1,
       [](const Built& b) { EXPECT_NE(b.block.find("\r\nAuthorization: dXNlcjpzZWNyZXQ=\r\n"), std::string::npos); }},
      {"credentials as they are", [](HttpRequestInfo& i) { i.encodeCredentials = 0; }, 1, 1,
       [](const Built& b) { EXPECT_NE(b.block.find("\r\nAuthorization: Basic user:secret\r\n"), std::string::npos); }},
      {"request line in the block", [](HttpRequestInfo& i) { i.separateRequestLine = 0; }, 1, 1,
       [](const Built& b) {
         // The rest of the block stays the same; the request line, now with its method, simply
         // comes first.
         EXPECT_EQ(b.block, "POST /tqv/upload HTTP/1.1\r\n" + kTimeHistoryBlock);
         EXPECT_EQ(b.requestLine, "");
         EXPECT_EQ(b.requestLineWritten, 77u) << "no separate line asked";
       }},
      {"unknown method", [](HttpRequestInfo& i) { i.separateRequestLine = 0; i.method = 9; }, 1, 1,
       [](const Built& b) { EXPECT_EQ(b.block.rfind(" /tqv/upload HTTP/1.1\r\nHost: ", 0), 0u); }},
      {"HTTP/1.0", [](HttpRequestInfo&) {}, 1, 0,
       [](const Built& b) { EXPECT_EQ(b.requestLine, "/tqv/upload HTTP/1.0"); }},
      {"plain text body", [](HttpRequestInfo& i) { i.contentTypeKind = HTTP_CONTENT_TEXT; }, 1, 1,
       [](const Built& b) {
         // Plain text needs no encoding line, so Content-Length follows directly on Content-Type.
         EXPECT_EQ(b.block.find("Content-Encoding:"), std::string::npos);
         EXPECT_NE(b.block.find("\r\nContent-Type: text/plain\r\nContent-Length: 1234\r\n"), std::string::npos);
       }},
      {"texts of kind 3 and 2", [](HttpRequestInfo& i) {
         // The text kinds take the value from the request's own text fields instead of a fixed
         // name.
         i.sourceAppKind = HTTP_SRC_TEXT; SetText(i.sourceApp, "src");
         i.destinationAppKind = HTTP_DST_TEXT; SetText(i.destinationApp, "dst");
         i.requestTypeKind = HTTP_REQTYPE_TEXT; SetText(i.requestType, "ARCHIVE");
         // Call mode and length are signed and must be written with their minus sign.
         i.contentTypeKind = HTTP_CONTENT_BINARY; i.callMode = -3; i.contentLength = -1;
       }, 1, 1,
       [](const Built& b) {
         for (const char* line : {"X-SrcApp: src\r\n", "X-DstApp: dst\r\n", "X-RequestType: ARCHIVE\r\n",
                                  "Content-Type: application/binary\r\n", "X-DeviceCallMode: -3\r\n",
                                  "Content-Length: -1\r\n"}) {
           EXPECT_NE(b.block.find(line), std::string::npos) << line;
         }
       }},
      {"longest host that fits", [](HttpRequestInfo& i) { SetText(i.host, std::string(251, 'h')); }, 1, 1,
       [](const Built& b) { EXPECT_NE(b.block.find("Host: " + std::string(251, 'h') + "\r\n"), std::string::npos); }},
      {"longest URI", [](HttpRequestInfo& i) { SetText(i.uri, std::string(259, 'u')); },
       1, 1, [](const Built& b) { EXPECT_EQ(b.requestLine.size(), 259u + 9); EXPECT_EQ(b.requestLineWritten, 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestInfo info = TimeHistoryRequest();
    c.change(info);
    const Built built = Build(info, c.basicAuth, c.protoVer);
    ASSERT_TRUE(built.ok);
    c.check(built);
  }
}

TEST(HttpHeader, IncompleteOrOversizedRequestsBuildNothing) {
  struct Case {
    const char* name;
    std::function<void(HttpRequestInfo&)> change;
  };
  // Each case spoils one thing in a request that would otherwise build. A host of 252 characters
  // makes a line of 261 bytes with its terminator, one more than the longest that fits.
  // Credentials of 195 bytes grow to 260 Base64 characters.
  const std::vector<Case> cases = {
      {"method 0", [](HttpRequestInfo& i) { i.method = 0; }},
      {"empty host", [](HttpRequestInfo& i) { SetText(i.host, ""); }},
      {"host without terminator", [](HttpRequestInfo& i) { std::memset(i.host, 'h', sizeof i.host); }},
      {"empty credentials", [](HttpRequestInfo& i) { SetText(i.credentials, ""); }},
      {"source kind 0", [](HttpRequestInfo& i) { i.sourceAppKind = 0; }},
      {"source kind 3 without text", [](HttpRequestInfo& i) { i.sourceAppKind = HTTP_SRC_TEXT; }},
      {"destination kind 0", [](HttpRequestInfo& i) { i.destinationAppKind = 0; }},
      {"request type kind 0", [](HttpRequestInfo& i) { i.requestTypeKind = 0; }},
      {"content type kind 0", [](HttpRequestInfo& i) { i.contentTypeKind = 0; }},
      {"content type kind 4", [](HttpRequestInfo& i) { i.contentTypeKind = 4; }},
      {"no URI for the request line", [](HttpRequestInfo& i) { i.separateRequestLine = 0; SetText(i.uri, ""); }},
      {"host line of 261 bytes", [](HttpRequestInfo& i) { SetText(i.host, std::string(252, 'h')); }},
      {"source line of 151 bytes", [](HttpRequestInfo& i) {
         // "X-SrcApp: " takes 10 bytes, the text 138, CR LF 2 and the terminator 1, together 151.
         i.sourceAppKind = HTTP_SRC_TEXT; SetText(i.sourceApp, std::string(138, 's'));
       }},
      {"credentials beyond the Base64 value", [](HttpRequestInfo& i) { SetText(i.credentials, std::string(195, 'c')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestInfo info = TimeHistoryRequest();
    c.change(info);
    const Built built = Build(info);
    EXPECT_FALSE(built.ok);
    // Covers faults in late fields too: the builder may not leave the lines it finished before it
    // met the fault.
    EXPECT_TRUE(built.untouched);
  }
  // The request is complete and the block would easily fit, but a size other than kHttpHeaderBytes
  // is refused.
  const Built wrongSize = Build(TimeHistoryRequest(), 1, 1, 2047);
  EXPECT_FALSE(wrongSize.ok);
  EXPECT_TRUE(wrongSize.untouched);
}

// ---- Base64 ----------------------------------------------------------------------

TEST(Base64, EncodesGroupsWithPadding) {
  // One, two and three bytes cover the padding forms. The last input has its length given because
  // it contains a zero byte; its bits also reach the character "/".
  const std::pair<std::string, std::string> cases[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& [plain, encoded] : cases) {
    char out[32];
    // The filling makes sure that the terminator found by the string comparison was written by the
    // encoder.
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(Base64Encode(reinterpret_cast<const BYTE*>(plain.data()), static_cast<DWORD>(plain.size()), out,
                           sizeof out), BASE64_OK);
    EXPECT_EQ(std::string(out), encoded);
  }
}

TEST(Base64, EncodeResultCodes) {
  const BYTE input[300] = {};
  char out[512];
  EXPECT_EQ(Base64Encode(nullptr, 3, out, sizeof out), BASE64_MISSING_ARGUMENT);
  EXPECT_EQ(Base64Encode(input, 3, nullptr, sizeof out), BASE64_MISSING_ARGUMENT);
  EXPECT_EQ(Base64Encode(input, 0, out, sizeof out), BASE64_ZERO_LENGTH);
  EXPECT_EQ(Base64Encode(input, 3, out, 0), BASE64_ZERO_LENGTH);
  // Three bytes give four characters, and the terminator needs a fifth.
  EXPECT_EQ(Base64Encode(input, 3, out, 4), BASE64_OUTPUT_TOO_SMALL) << "no room for the terminator";
  EXPECT_EQ(Base64Encode(input, 3, out, 5), BASE64_OK);
  // For longer inputs the 35 % rule asks more than the encoded text needs.
  EXPECT_EQ(Base64Encode(input, 300, out, 404), BASE64_OUTPUT_TOO_SMALL);
  // 300 bytes encode to 400 characters, 401 with the terminator, yet the limit lies at 405, which
  // is 300 times 1.35.
  EXPECT_EQ(Base64Encode(input, 300, out, 405), BASE64_OK);
}

TEST(Base64, DecodeResultsAndBytes) {
  struct Case {
    std::string text;
    DWORD capacity;
    int result;
    std::string bytes;
  };
  // Two characters carry one whole byte, one character none. Line ends are skipped, while other
  // foreign characters, a zero byte included, stop the decoding. Input that yields no byte at all
  // gives 0. The last case is refused although its three bytes would fit: the capacity is compared
  // with the length of the text, 4.
  const Case cases[] = {
      {"Zm9v", 16, BASE64_DECODED, "foo"},
      {"Zm==", 16, BASE64_DECODED, "f"},
      {"Zm=9vYg", 16, BASE64_DECODED, "f"},  // everything after the first "=" is ignored
      {"Zm9v\r\nYg==", 16, BASE64_DECODED, "foob"},
      {"Zm9vY", 16, BASE64_DECODED, "foo"},  // one character left gives no byte
      {"Zm*v", 16, BASE64_INVALID_CHARACTER, ""},
      {std::string("Zm\0v", 4), 16, BASE64_INVALID_CHARACTER, ""},
      {"=Zm9v", 16, 0, ""},
      {"Z", 16, 0, ""},
      {"Zm9v", 3, BASE64_CAPACITY_BELOW_INPUT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BYTE out[16];
    DWORD length = 999;
    ASSERT_EQ(Base64Decode(c.text.data(), static_cast<DWORD>(c.text.size()), out, c.capacity, &length), c.result);
    if (c.result == BASE64_DECODED) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes);
    } else {
      // The length is stored on success only, so a caller must look at the result before using it.
      EXPECT_EQ(length, 999u);
    }
  }
  BYTE out[8];
  EXPECT_EQ(Base64Decode(nullptr, 4, out, 8, nullptr), BASE64_MISSING_ARGUMENT);
  EXPECT_EQ(Base64Decode("Zm9v", 4, nullptr, 8, nullptr), BASE64_MISSING_ARGUMENT);
  EXPECT_EQ(Base64Decode("Zm9v", 0, out, 8, nullptr), BASE64_ZERO_LENGTH);
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, 0, nullptr), BASE64_ZERO_LENGTH);
  EXPECT_EQ(Base64Decode("Zm9v", 4, out, 8, nullptr), BASE64_DECODED) << "the out length may be missing";
}

// ---- the response parser -------------------------------------------------------------

TEST(HttpResponseHeader, ReadsStatusTypeEncodingAndLength) {
  struct Case {
    const char* name;
    std::string block;
    DWORD status, statusClass, valid;
    std::string type, encoding;
    DWORD length;
  };
  // The line has 310 bytes with its CR LF. The parser stops there, so the Content-Length behind it
  // stays 0, while the status read before it is kept.
  const std::string longLine = "X-Long: " + std::string(300, 'x') + "\r\n";
  // The status needs a blank after its digits; without one it is 0, but the following lines are
  // still read. A number of twelve digits counts as 0, and nine digits are read up to the first
  // other character. Status 600 is reported as it came, with class and valid code 0. A last line
  // that no empty line follows is not used.
  const Case cases[] = {
      {"404 block", "HTTP/1.1 404 Not Found\r\nContent-Type: text/xml\r\nContent-Length: 12\r\n\r\n", 404, 4, 404,
       "text/xml", "", 12},
      {"no reason text", "HTTP/1.1 200\r\nContent-Length: 3\r\n\r\n", 0, 0, 0, "", "", 3},
      {"encoding, later lines replace", "HTTP/1.1 200 OK\r\nContent-Type: a\r\nContent-Encoding: gzip\r\n"
       "Content-Type: b\r\n\r\n", 200, 2, 200, "b", "gzip", 0},
      {"line too long ends the parse", "HTTP/1.1 200 OK\r\n" + longLine + "Content-Length: 5\r\n\r\n", 200, 2, 200,
       "", "", 0},
      {"twelve-digit length", "HTTP/1.1 200 OK\r\nContent-Length: 123456789012\r\n\r\n", 200, 2, 200, "", "", 0},
      {"nine-digit length", "HTTP/1.1 200 OK\r\nContent-Length:123456789;x\r\n\r\n", 200, 2, 200, "", "", 123456789},
      {"twelve-digit status", "HTTP/1.1 200000000000 OK\r\n\r\n", 0, 0, 0, "", "", 0},
      {"status outside every class", "HTTP/1.1 600 Odd\r\n\r\n", 600, 0, 0, "", "", 0},
      {"last line without an empty line", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n", 200, 2, 200, "", "", 0},
      {"case matters", "HTTP/1.1 200 OK\r\ncontent-type: x\r\nContent-Type:\r\n\r\n", 200, 2, 200, "", "", 0},
      {"no CR LF at all", "HTTP/1.1 200 OK", 0, 0, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponseInfo info;
    // Fills the record with a marker, so a field reads 0 or empty only if the parser has reset it.
    std::memset(&info, 0x5A, sizeof info);
    ParseHttpResponseHeader(c.block.data(), static_cast<DWORD>(c.block.size()), &info);
    EXPECT_EQ(info.statusCode, c.status);
    EXPECT_EQ(info.statusClass, c.statusClass);
    EXPECT_EQ(info.validStatusCode, c.valid);
    EXPECT_EQ(std::string(info.contentType), c.type);
    EXPECT_EQ(std::string(info.contentEncoding), c.encoding);
    EXPECT_EQ(info.contentLength, c.length);
  }
}

TEST(HttpStatus, ClassesMethodNames) {
  // The class is the first digit for codes 100 to 599 and 0 outside; the pairs sit on both
  // borders.
  const std::pair<DWORD, DWORD> classes[] = {{99, 0}, {100, 1}, {199, 1}, {200, 2}, {302, 3}, {404, 4}, {599, 5}, {600, 0}};
  for (const auto& [code, cls] : classes) {
    EXPECT_EQ(HttpStatusClass(code), cls) << code;
    // Nine is no class, so a stored 0 can be told from no store at all.
    DWORD out = 9;
    // The code itself comes back when it has a class, otherwise 0; the class goes to the second
    // argument, which may be null.
    EXPECT_EQ(ValidateHttpStatus(code, &out), cls ? code : 0u) << code;
    EXPECT_EQ(out, cls);
  }
  EXPECT_EQ(ValidateHttpStatus(404, nullptr), 404u);
  // The numbers 0 and 9 lie just outside the known methods and give an empty text, not a null
  // pointer.
  const char* names[] = {"", "OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "CONNECT", ""};
  for (DWORD method = 0; method < 10; ++method) EXPECT_STREQ(HttpMethodName(method), names[method]);
}

}  // namespace
