// Header block, response parser and Base64: see http_header.h.
#include <transmission/http_header.h>

#include <platform/format.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLongLine = 260;   // capacity of the request line and of Host and Authorization
constexpr size_t kShortLine = 150;  // capacity of every other line
constexpr size_t kLineBuffer = 260;  // a response header line with its terminator
constexpr size_t kLongestNumber = 9;  // digits a status code or length may have

// A text field is empty without a character before its terminator, or
// without a terminator within its bytes.
std::string_view Text(const char* field, size_t size) {
  const size_t length = strnlen(field, size);
  return length == size ? std::string_view() : std::string_view(field, length);
}

// One formatted line; false when it does not fit its capacity.
template <class... Args>
bool AddLine(std::vector<std::string>* lines, size_t capacity, const char* format, Args... args) {
  std::vector<char> line(capacity);
  if (hu::ms_snprintf(line.data(), capacity, format, args...) < 0) return false;
  lines->emplace_back(line.data());
  return true;
}

const char* Version(const HttpBuffer& http) { return http.httpProtoVer ? "HTTP/1.1" : "HTTP/1.0"; }

const char* SourceApp(const HttpRequestInfo& info) {
  switch (info.sourceAppKind) {
    case HTTP_SRC_CLIENT: return "tqv_client";
    case HTTP_SRC_CLIENT_ZIP: return "tqv_client_zip";
    case HTTP_SRC_TEXT: return Text(info.sourceApp, kHttpTextBytes).empty() ? nullptr : info.sourceApp;
    default: return nullptr;
  }
}

const char* DestinationApp(const HttpRequestInfo& info) {
  switch (info.destinationAppKind) {
    case HTTP_DST_TQV: return "tqv";
    case HTTP_DST_TQV_ZIP: return "tqvZip";
    case HTTP_DST_TEXT: return Text(info.destinationApp, kHttpTextBytes).empty() ? nullptr : info.destinationApp;
    default: return nullptr;
  }
}

const char* RequestType(const HttpRequestInfo& info) {
  switch (info.requestTypeKind) {
    case HTTP_REQTYPE_SRV_REQ_RESP: return "SRV_REQ_RESP";
    case HTTP_REQTYPE_TEXT: return Text(info.requestType, kHttpTextBytes).empty() ? nullptr : info.requestType;
    default: return nullptr;
  }
}

const char* ContentType(DWORD kind) {
  switch (kind) {
    case HTTP_CONTENT_GZIP: return "application/x-gzip";
    case HTTP_CONTENT_TEXT: return "text/plain";
    case HTTP_CONTENT_BINARY: return "application/binary";
    default: return nullptr;
  }
}

// The separate request line "<uri> <version>"; true when it fitted.
bool WriteRequestLine(const HttpBuffer& http, const HttpRequestInfo& info, char* requestLine, DWORD size) {
  const std::string_view uri = Text(info.uri, kHttpTextBytes);
  if (uri.empty() || !requestLine || size == 0) return false;
  return hu::ms_snprintf(requestLine, size, "%s %s", info.uri, Version(http)) >= 0;
}

// The Authorization value: the credentials, in Base64 when asked.
bool Credentials(const HttpRequestInfo& info, std::string_view credentials, char (&value)[kHttpTextBytes]) {
  std::memset(value, 0, sizeof value);
  if (!info.encodeCredentials) {
    std::memcpy(value, credentials.data(), credentials.size());
    return true;
  }
  return Base64Encode(reinterpret_cast<const BYTE*>(credentials.data()), static_cast<DWORD>(credentials.size()),
                      value, sizeof value) == BASE64_OK;
}

// Every line of the block in order, or false when one is absent or too long.
bool HeaderLines(const HttpBuffer& http, const HttpRequestInfo& info, std::vector<std::string>* lines) {
  if (!info.separateRequestLine) {
    if (Text(info.uri, kHttpTextBytes).empty()) return false;
    if (!AddLine(lines, kLongLine, "%s %s %s\r\n", HttpMethodName(info.method), info.uri, Version(http))) return false;
  }
  if (Text(info.host, kHttpTextBytes).empty()) return false;
  if (!AddLine(lines, kLongLine, "%s %s\r\n", "Host:", info.host)) return false;
  const std::string_view credentials = Text(info.credentials, kHttpTextBytes);
  char authorization[kHttpTextBytes];
  if (credentials.empty() || !Credentials(info, credentials, authorization)) return false;
  const char* authName = http.basicAuth ? "Authorization: Basic" : "Authorization:";
  if (!AddLine(lines, kLongLine, "%s %s\r\n", authName, authorization)) return false;
  char vin[kHttpVinBytes + 1] = {};
  std::memcpy(vin, info.vin, kHttpVinBytes);
  if (!AddLine(lines, kShortLine, "%s %s\r\n", "X-Vin:", vin)) return false;
  const char* source = SourceApp(info);
  if (!source || !AddLine(lines, kShortLine, "%s %s\r\n", "X-SrcApp:", source)) return false;
  const char* destination = DestinationApp(info);
  if (!destination || !AddLine(lines, kShortLine, "%s %s\r\n", "X-DstApp:", destination)) return false;
  const SYSTEMTIME& t = info.timeStamp;
  if (!AddLine(lines, kShortLine, "%s %04d-%02d-%02d %02d:%02d:%02d\r\n", "X-TimeStamp:", t.wYear, t.wMonth, t.wDay,
               t.wHour, t.wMinute, t.wSecond)) {
    return false;
  }
  if (!AddLine(lines, kShortLine, "%s %d\r\n", "X-DeviceCallMode:", static_cast<int>(info.callMode))) return false;
  const char* requestType = RequestType(info);
  if (!requestType || !AddLine(lines, kShortLine, "%s %s\r\n", "X-RequestType:", requestType)) return false;
  const char* contentType = ContentType(info.contentTypeKind);
  if (!contentType || !AddLine(lines, kShortLine, "%s %s\r\n", "Content-Type:", contentType)) return false;
  if (info.contentTypeKind == HTTP_CONTENT_GZIP && !AddLine(lines, kShortLine, "%s %s\r\n", "Content-Encoding:", "gzip")) {
    return false;
  }
  return AddLine(lines, kShortLine, "%s %d\r\n", "Content-Length:", static_cast<int>(info.contentLength));
}

// ---- the response parser ------------------------------------------------------------

enum class LineRead { Line, End, TooLong };

// The next line with its CR LF into a zero-filled buffer. A line that only
// the end of the block ends is not used.
LineRead ReadHeaderLine(const char* data, DWORD length, DWORD* at, char (&line)[kLineBuffer]) {
  std::memset(line, 0, sizeof line);
  const std::string_view rest(data + *at, length - *at);
  const size_t end = rest.find("\r\n");
  if (end == std::string_view::npos || *at + end + 2 >= length) return LineRead::End;
  const size_t size = end + 2;
  if (size + 1 > sizeof line) return LineRead::TooLong;
  std::memcpy(line, rest.data(), size);
  *at += static_cast<DWORD>(size);
  return LineRead::Line;
}

enum class HeaderKind { Other, Status, ContentType, ContentEncoding, ContentLength };

constexpr std::string_view kStatusWord = "HTTP/";
constexpr std::string_view kContentTypeWord = "Content-Type:";
constexpr std::string_view kContentEncodingWord = "Content-Encoding:";
constexpr std::string_view kContentLengthWord = "Content-Length:";

HeaderKind ClassifyHeaderLine(std::string_view line) {
  auto starts = [&](std::string_view word) { return line.size() >= word.size() && line.substr(0, word.size()) == word; };
  if (starts(kStatusWord)) return HeaderKind::Status;
  if (starts(kContentTypeWord)) return HeaderKind::ContentType;
  if (starts(kContentEncodingWord)) return HeaderKind::ContentEncoding;
  if (starts(kContentLengthWord)) return HeaderKind::ContentLength;
  return HeaderKind::Other;
}

// Leading digits of a number of at most nine characters.
bool ReadNumber(std::string_view text, DWORD* value) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > kLongestNumber) return false;
  DWORD number = 0;
  for (size_t i = 0; i < digits; ++i) number = number * 10 + static_cast<DWORD>(text[i] - '0');
  *value = number;
  return true;
}

// The code between the first and the second blank of the status line.
bool ParseStatusCode(std::string_view line, DWORD* code) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view text = line.substr(first + 1, second - first - 1);
  if (text.size() > kLongestNumber) return false;
  return ReadNumber(text, code);
}

// The value from the second character after the colon up to the CR LF.
void GetHeaderValue(std::string_view line, size_t wordLength, char (&value)[kHttpTextBytes]) {
  const size_t start = wordLength + 1;
  const size_t end = line.size() - 2;  // the CR LF
  if (end <= start) return;
  const std::string_view text = line.substr(start, end - start);
  std::memset(value, 0, sizeof value);
  std::memcpy(value, text.data(), text.size());  // a line fits its 260-byte buffer
}

// The first run of digits after the colon.
void ParseContentLength(std::string_view line, DWORD* length) {
  std::string_view rest = line.substr(kContentLengthWord.size());
  const size_t digit = rest.find_first_of("0123456789");
  if (digit == std::string_view::npos) return;
  rest = rest.substr(digit);
  const size_t end = rest.find_first_not_of("0123456789");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  if (rest.size() > kLongestNumber) return;
  ReadNumber(rest, length);
}

}  // namespace

HttpBuffer::HttpBuffer(DWORD basicAuthSwitch, DWORD protoVerSwitch)
    : buffer(new (std::nothrow) char[kHttpHeaderBytes]()), basicAuth(basicAuthSwitch), httpProtoVer(protoVerSwitch) {}

void HttpBuffer::Release() {
  delete[] buffer;
  buffer = nullptr;
}

bool BuildHttpHeader(HttpBuffer* http, const HttpRequestInfo* info, char* output, DWORD outputSize,
                     DWORD* headerLength, char* requestLine, DWORD requestLineSize, DWORD* requestLineWritten) {
  if (!http || !http->buffer || !info || !output || !headerLength) return false;
  if (outputSize != kHttpHeaderBytes || info->method == 0) return false;
  if (info->separateRequestLine) {
    const bool written = WriteRequestLine(*http, *info, requestLine, requestLineSize);
    if (requestLineWritten) *requestLineWritten = written ? 1 : 0;
  }
  std::vector<std::string> lines;
  if (!HeaderLines(*http, *info, &lines)) return false;
  std::string block;
  for (const std::string& line : lines) block += line;
  if (block.size() >= kHttpHeaderBytes) return false;
  std::memset(http->buffer, 0, kHttpHeaderBytes);
  std::memcpy(http->buffer, block.data(), block.size());
  std::memcpy(output, http->buffer, kHttpHeaderBytes);
  *headerLength = static_cast<DWORD>(block.size());
  return true;
}

void ParseHttpResponseHeader(const char* data, DWORD length, HttpResponseInfo* info) {
  if (!data || !info) return;
  std::memset(info, 0, sizeof *info);
  char line[kLineBuffer];
  DWORD at = 0;
  while (ReadHeaderLine(data, length, &at, line) == LineRead::Line) {
    // A NUL inside the line cuts it short of its CR LF: such a line is skipped.
    const std::string_view text(line, std::strlen(line));
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") continue;
    switch (ClassifyHeaderLine(text)) {
      case HeaderKind::Status: {
        DWORD code = 0;
        if (ParseStatusCode(text, &code)) {
          info->statusCode = code;
          info->validStatusCode = ValidateHttpStatus(code, &info->statusClass);
        }
        break;
      }
      case HeaderKind::ContentType: GetHeaderValue(text, kContentTypeWord.size(), info->contentType); break;
      case HeaderKind::ContentEncoding: GetHeaderValue(text, kContentEncodingWord.size(), info->contentEncoding); break;
      case HeaderKind::ContentLength: ParseContentLength(text, &info->contentLength); break;
      case HeaderKind::Other: break;
    }
  }
}

int Base64Encode(const BYTE* input, DWORD length, char* output, DWORD capacity) {
  if (!input || !output) return BASE64_MISSING_ARGUMENT;
  if (length == 0 || capacity == 0) return BASE64_ZERO_LENGTH;
  const uint64_t n = length;
  const uint64_t encoded = 4 * ((n + 2) / 3);
  if (capacity < n + (35 * n) / 100 || capacity < encoded + 1) return BASE64_OUTPUT_TOO_SMALL;
  std::memset(output, 0, capacity);
  char* out = output;
  for (uint64_t i = 0; i < n; i += 3) {
    const uint64_t left = n - i;
    const uint32_t group = (static_cast<uint32_t>(input[i]) << 16) | (left > 1 ? input[i + 1] << 8 : 0) |
                           (left > 2 ? input[i + 2] : 0);
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = left > 2 ? kAlphabet[group & 63] : '=';
  }
  return BASE64_OK;
}

int Base64Decode(const char* input, DWORD length, BYTE* output, DWORD capacity, DWORD* decodedLength) {
  if (!input || !output) return BASE64_MISSING_ARGUMENT;
  if (length == 0 || capacity == 0) return BASE64_ZERO_LENGTH;
  if (capacity < length) return BASE64_CAPACITY_BELOW_INPUT;
  std::memset(output, 0, capacity);
  DWORD written = 0;
  BYTE positions[4];
  int collected = 0;
  auto emit = [&](int bytes) {
    const uint32_t group = (positions[0] << 18) | (positions[1] << 12) | (positions[2] << 6) | positions[3];
    for (int i = 0; i < bytes; ++i) output[written++] = static_cast<BYTE>(group >> (16 - 8 * i));
  };
  for (DWORD i = 0; i < length; ++i) {
    const char c = input[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    const char* found = c ? std::strchr(kAlphabet, c) : nullptr;
    if (!found) return BASE64_INVALID_CHARACTER;
    positions[collected++] = static_cast<BYTE>(found - kAlphabet);
    if (collected == 4) {
      emit(3);
      collected = 0;
    }
  }
  if (collected > 0) {
    for (int i = collected; i < 4; ++i) positions[i] = 0;
    emit(collected - 1);
  }
  if (written == 0) return 0;
  if (decodedLength) *decodedLength = written;
  return BASE64_DECODED;
}

const char* HttpMethodName(DWORD method) {
  static constexpr const char* kNames[] = {"", "OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "CONNECT"};
  return method < sizeof kNames / sizeof kNames[0] && method > 0 ? kNames[method] : "";
}

DWORD HttpStatusClass(DWORD statusCode) {
  if (statusCode < 100 || statusCode > 599) return 0;
  return statusCode / 100;
}

DWORD ValidateHttpStatus(DWORD statusCode, DWORD* statusClass) {
  const DWORD cls = HttpStatusClass(statusCode);
  if (statusClass) *statusClass = cls;
  return cls ? statusCode : 0;
}
