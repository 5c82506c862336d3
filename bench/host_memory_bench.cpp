// The command line's peak memory for answers of hostile shapes: one path of millions of
// elements that name no object (zeros, empty objects, unknown texts, empty texts), written in
// each format. A server on 127.0.0.1 plays the answers; advfilter runs as a child, its peak
// resident size read from wait4.
//
//   host_memory_bench --cli=PATH [--scale=F] [--shapes=a,b] [--formats=count,csv]
//
// The shapes: 8M zeros, 8M empty objects, 8M texts "A" and 6M empty texts, times F (1 by
// default). One MEMORY line per shape and format: the expand answer's size, the child's exit
// status and peak, and the peak per byte of answer.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers each request with the bytes given for its path (one request a connection).
class Server {
 public:
  // The full reply for each path, headers included, is built once here, so the serving thread only
  // copies bytes out. Everything that thread reads is in place before it starts and does not
  // change afterwards, which is why no lock is needed.
  explicit Server(const std::map<std::string, std::string>& bodies) {
    for (const auto& [path, body] : bodies) {
      answers_[path] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back for Url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The socket is already listening at this point, so a child started right after construction
    // can connect even if the thread has not reached accept yet. Requests are served one after
    // another.
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        Serve(client);
        close(client);
      }
    });
  }
  // The order matters: shutdown makes the blocked accept fail, which ends the loop, and the
  // descriptor is closed only after the join, so the thread never calls accept on a closed or
  // reused number.
  ~Server() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve(int client) {
    std::string request;
    char buffer[65536];
    // Offset of the blank line that ends the headers; it outlives the loop because the body begins
    // at end + 4.
    std::size_t end;
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t body = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      const std::size_t at = request.find(name);
      // Both spellings are 16 characters long, hence the offset. The test against end keeps a
      // match inside the body from being taken for a header.
      if (at != std::string::npos && at < end) body = std::stoul(request.substr(at + 16));
    }
    // The body is drained although it is not used: closing a socket with unread input can reset
    // the connection and lose the answer.
    while (request.size() < end + 4 + body) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "POST /a?b HTTP/1.1", start is 5 and the search stops at the question mark, which leaves
    // "/a" as the key.
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find_first_of(" ?", start) - start);
    const auto found = answers_.find(path);
    const std::string& answer = found != answers_.end() ? found->second : missing_;
    // One write may take only part of a large answer, so the loop goes on from the first unsent
    // byte.
    for (std::size_t at = 0; at < answer.size();) {
      const ssize_t n = write(client, answer.data() + at, answer.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  std::map<std::string, std::string> answers_;
  std::string missing_ =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// One path of `count` elements `element`.
std::string OnePath(const std::string& element, std::size_t count) {
  std::string text = R"({"results":[{"Path":[)";
  // Each element takes its own size plus a comma, and 64 bytes cover the wrapper: 8,000,000 zeros
  // reserve 16,000,064 bytes, so the text never regrows.
  text.reserve(count * (element.size() + 1) + 64);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + "]}]}";
}

// The status is the exit code, or 128 plus the signal number when a signal ended the child: 137
// for signal 9.
struct Run {
  int status;
  double peakMiB;
};

// argv[0] must be a path to the program, since execv does not search PATH.
Run RunChild(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // Setting this variable, to whatever value, lets the child's error output through.
    if (!std::getenv("HOST_MEMORY_BENCH_STDERR")) dup2(null, STDERR_FILENO);
    execv(args[0], args.data());
    // Reached only if execv fails. _exit leaves without running the exit handlers or flushing the
    // stdio buffers inherited from the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // The usage is that of the child waited for, so one run's peak does not carry over to the next.
  // Linux gives ru_maxrss in KiB, hence the division by 1024.
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          static_cast<double>(usage.ru_maxrss) / 1024};
}

// An empty text gives no items, and "a,,b" gives an empty one in the middle.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli;
  double scale = 1;
  std::string shapes = "zeros,objects,texts,empty-texts";
  std::string formats = "count,csv,jsonl,json,tree";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cli=", 6) == 0) cli = argv[i] + 6;
    if (std::strncmp(argv[i], "--scale=", 8) == 0) scale = std::atof(argv[i] + 8);
    if (std::strncmp(argv[i], "--shapes=", 9) == 0) shapes = argv[i] + 9;
    if (std::strncmp(argv[i], "--formats=", 10) == 0) formats = argv[i] + 10;
  }
  if (cli.empty()) {
    std::fprintf(stderr,
                 "usage: host_memory_bench --cli=PATH [--scale=F] [--shapes=..] "
                 "[--formats=..]\n");
    return 2;
  }
  // Element text and count at scale 1; with commas the answers come to about 16, 24, 32 and 18 MB.
  const std::map<std::string, std::pair<std::string, double>> elements = {
      {"zeros", {"0", 8e6}},
      {"objects", {"{}", 8e6}},
      {"texts", {R"("A")", 8e6}},
      {"empty-texts", {R"("")", 6e6}}};
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char folder[] = "/tmp/host_memory_bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string spec = std::string(folder) + "/spec.json";
  const std::string out = std::string(folder) + "/out";
  if (FILE* f = std::fopen(spec.c_str(), "w")) {
    std::fputs(
        R"({"filter":{"condition":"kept"},"referencedObject":{"identifier":"R","type":"VPMReference"}})",
        f);
    std::fclose(f);
  }
  for (const std::string& shape : Split(shapes)) {
    const auto element = elements.find(shape);
    if (element == elements.end()) {
      std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
      return 2;
    }
    const std::string answer =
        OnePath(element->second.first, static_cast<std::size_t>(element->second.second * scale));
    // One server per shape, shared by its formats, so they are all measured on the same bytes.
    // Another path gets the 404 reply.
    const Server server({{"/resources/FilterBIAPI/Filter/getFilterForExpand",
                          R"({"server_condition":"kept","filter_condition":{"uql":"name:A"}})"},
                         {"/cvservlet/progressiveexpand/v2", answer},
                         {"/resources/platform/objects/resolve", R"({"objects":[]})"}});
    for (const std::string& format : Split(formats)) {
      const Run r = RunChild({cli, "--url", server.Url(), "-q", "execute", "--spec", spec,
                              "--paths", "--format", format, "-o", out});
      const double answerMiB = static_cast<double>(answer.size()) / (1 << 20);
      std::printf(
          "MEMORY shape=%s format=%s answer_mib=%.1f status=%d peak_mib=%.1f "
          "peak_per_answer=%.2f\n",
          shape.c_str(), format.c_str(), answerMiB, r.status, r.peakMiB, r.peakMiB / answerMiB);
      // Shows each line as soon as its run ends, even when the output is a pipe.
      std::fflush(stdout);
      // Each run starts without an output file, and rmdir below needs an empty folder.
      unlink(out.c_str());
    }
  }
  unlink(spec.c_str());
  rmdir(folder);
  return 0;
}
