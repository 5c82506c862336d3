// The HTTP client of the platform. One client per request preparation, used on the thread that
// made it. The clients of a thread share their connections while one of them lives: a request
// reuses the connection that an earlier one of the thread left open.
//
// A request gives a response buffer only for a 2xx answer that arrived whole within the
// time-outs and the body cap (vakhost::HttpSettings). The buffer is zero-terminated text from
// malloc, released by the caller with free. Every other outcome leaves the buffer null, which
// callers treat as "no answer", and returns a negative status.
#pragma once

#include <memory>

// The fixed values of the client's signature, as every caller passes them.
inline constexpr int kVakHttpClientOption = 1;                         // both constructor values
inline constexpr int kVakHttpRequestMode = 1;                          // mode of Get and Post
inline constexpr int kVakHttpBodyFormat = 7;                           // body format of Post
inline constexpr unsigned int kVakHeaderForAllRequests = 0x40000000u;  // AddRequestHeaders

class VakHttpClient {
 public:
  // The arguments are accepted for the platform's signature.
  VakHttpClient(void* reserved, int a, int b);
  ~VakHttpClient();
  VakHttpClient(const VakHttpClient&) = delete;
  VakHttpClient& operator=(const VakHttpClient&) = delete;

  // Adds a header line that goes with every later request. The line may end in "\r\n"; a line
  // holding CR or LF anywhere else is refused with a negative status.
  int AddRequestHeaders(const char* line, unsigned int modifier);

  // GET `url`. `responseLength` and `httpStatus` may be null.
  int Get(const char* url, int mode, char** response, int* responseLength, int* httpStatus);
  // POST `bodyLength` bytes of `body` (never read past its terminating zero) to `url`.
  int Post(const char* url, int mode, const char* body, int bodyLength, int format,
           int* responseLength, char** response, int* httpStatus);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
