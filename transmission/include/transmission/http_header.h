// HTTP texts of the requests that leave the vehicle: the header block that
// BuildHttpHeader composes from an HttpRequestInfo (the modem library gets
// the block and the request line separately), the parser of a response
// header block, and Base64. Plain functions over the caller's records,
// callable from any thread; an HttpBuffer serves one thread at a time.
#pragma once

#include <platform/types.h>

inline constexpr DWORD kHttpHeaderBytes = 2048;
inline constexpr size_t kHttpTextBytes = 260;
inline constexpr size_t kHttpVinBytes = 17;

// The work buffer of BuildHttpHeader with the two protocol switches of the
// HTTP settings.
struct HttpBuffer {
  HttpBuffer() : HttpBuffer(0, 0) {}
  HttpBuffer(DWORD basicAuthSwitch, DWORD protoVerSwitch);
  ~HttpBuffer() { Release(); }
  HttpBuffer(const HttpBuffer&) = delete;
  HttpBuffer& operator=(const HttpBuffer&) = delete;
  void Release();  // frees `buffer` when it was allocated

  char* buffer = nullptr;  // kHttpHeaderBytes, zero-filled
  DWORD basicAuth = 0;     // non-zero: "Authorization: Basic"
  DWORD httpProtoVer = 0;  // non-zero: "HTTP/1.1", else "HTTP/1.0"
};

enum HttpMethod : DWORD {
  HTTP_METHOD_OPTIONS = 1,
  HTTP_METHOD_GET = 2,
  HTTP_METHOD_HEAD = 3,
  HTTP_METHOD_POST = 4,
  HTTP_METHOD_PUT = 5,
  HTTP_METHOD_DELETE = 6,
  HTTP_METHOD_TRACE = 7,
  HTTP_METHOD_CONNECT = 8,
};

// Kinds of the optional lines: 0 leaves the line out (which fails the
// build for every line but the encoding), the others pick a fixed text or
// the record's own.
enum HttpSourceApp : DWORD { HTTP_SRC_NONE = 0, HTTP_SRC_CLIENT = 1, HTTP_SRC_CLIENT_ZIP = 2, HTTP_SRC_TEXT = 3 };
enum HttpDestinationApp : DWORD { HTTP_DST_NONE = 0, HTTP_DST_TQV = 1, HTTP_DST_TQV_ZIP = 2, HTTP_DST_TEXT = 3 };
enum HttpRequestType : DWORD { HTTP_REQTYPE_NONE = 0, HTTP_REQTYPE_SRV_REQ_RESP = 1, HTTP_REQTYPE_TEXT = 2 };
enum HttpContentType : DWORD {
  HTTP_CONTENT_NONE = 0,
  HTTP_CONTENT_GZIP = 1,  // also "Content-Encoding: gzip"
  HTTP_CONTENT_TEXT = 2,
  HTTP_CONTENT_BINARY = 3,
};

// What BuildHttpHeader needs; texts are narrow with a terminator.
struct HttpRequestInfo {
  DWORD method;               // HttpMethod; 0 fails, others give an empty method text
  DWORD separateRequestLine;  // non-zero: the request line goes to the caller's own buffer
  char host[kHttpTextBytes];
  char uri[kHttpTextBytes];
  char credentials[kHttpTextBytes];
  DWORD encodeCredentials;    // non-zero: Base64
  DWORD sourceAppKind;        // HttpSourceApp
  char sourceApp[kHttpTextBytes];
  DWORD destinationAppKind;   // HttpDestinationApp
  char destinationApp[kHttpTextBytes];
  SYSTEMTIME timeStamp;
  LONG callMode;
  DWORD requestTypeKind;      // HttpRequestType
  char requestType[kHttpTextBytes];
  DWORD contentTypeKind;      // HttpContentType
  LONG contentLength;
  char vin[kHttpVinBytes];    // not terminated
  DWORD vinValid;             // the X-Vin line is written whatever its value
};

struct HttpResponseInfo {
  DWORD statusCode;
  DWORD statusClass;      // 1 to 5 for 100 to 599, else 0
  DWORD validStatusCode;  // the code when its class is 1 to 5, else 0
  char contentType[kHttpTextBytes];
  char contentEncoding[kHttpTextBytes];
  DWORD contentLength;
};

// Composes the header block into `output` (exactly kHttpHeaderBytes) and
// its text length into *headerLength; with separateRequestLine set, the
// request line "<uri> <version>" goes to `requestLine` and
// *requestLineWritten says whether it fitted. False, with nothing written,
// when an argument is missing, a mandatory line is absent or a line or
// the block does not fit.
[[nodiscard]] bool BuildHttpHeader(HttpBuffer* http, const HttpRequestInfo* info, char* output, DWORD outputSize,
                                   DWORD* headerLength, char* requestLine, DWORD requestLineSize,
                                   DWORD* requestLineWritten);

// Reads the status line, Content-Type, Content-Encoding and Content-Length
// of a response header block; a field whose line is missing or malformed
// stays 0 or empty.
void ParseHttpResponseHeader(const char* data, DWORD length, HttpResponseInfo* info);

// Result codes of the Base64 functions.
enum : int {
  BASE64_OK = 0,
  BASE64_MISSING_ARGUMENT = 1,
  BASE64_ZERO_LENGTH = 2,
  BASE64_OUTPUT_TOO_SMALL = 3,
  BASE64_CAPACITY_BELOW_INPUT = 4,
  BASE64_INVALID_CHARACTER = 5,
  BASE64_DECODED = 144,
};

// RFC 4648 Base64 with "=" padding and a terminator.
[[nodiscard]] int Base64Encode(const BYTE* input, DWORD length, char* output, DWORD capacity);
// Skips CR and LF, ends at the first "="; *decodedLength (optional) gets
// the bytes written when at least one was.
[[nodiscard]] int Base64Decode(const char* input, DWORD length, BYTE* output, DWORD capacity,
                               DWORD* decodedLength);

const char* HttpMethodName(DWORD method);
DWORD HttpStatusClass(DWORD statusCode);
DWORD ValidateHttpStatus(DWORD statusCode, DWORD* statusClass);
