// advfilter serve on a new sample database, in a child process, for the life of a test.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace advfilter_test {

class ServedSample {
 public:
  ServedSample() : ServedSample(nullptr) {}
  // `prepare` writes the database (at the path it is given) before the server starts; without
  // it the server creates the sample.
  explicit ServedSample(const std::function<void(const std::string&)>& prepare) {
    if (prepare) prepare(folder_.File("sample.sqlite"));
    const std::string portFile = folder_.File("port");
    server_ = std::make_unique<StartedChild>(
        std::vector<std::string>{AdvfilterPath(), "serve", "--db", folder_.File("sample.sqlite"),
                                 "--port", "0", "--port-file", portFile, "--quiet"},
        folder_.File("serve.log"));
    port_ = WaitForNumberInFile(portFile, 60000);
  }

  // 0 when the server did not start.
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const TempDir& Folder() const { return folder_; }
  // Stops the server; its exit status (0 when it stopped cleanly).
  int Stop() { return server_->Stop(); }
  std::string Log() const {
    std::ifstream in(folder_.File("serve.log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir folder_;
  std::unique_ptr<StartedChild> server_;
  int port_ = 0;
};

// A product that `advfilter generate ARGS` writes, served as the sample is. Generated() is what
// generate printed (the product's figures and its filter) and its exit status.
class ServedProduct {
 public:
  explicit ServedProduct(const std::vector<std::string>& args)
      : served_([this, &args](const std::string& db) {
          std::vector<std::string> command = {AdvfilterPath(), "generate", "--db", db};
          command.insert(command.end(), args.begin(), args.end());
          made_ = RunChild(command);
        }) {}

  const ChildResult& Generated() const { return made_; }
  int Port() const { return served_.Port(); }
  std::string Url() const { return served_.Url(); }

 private:
  ChildResult made_;  // before served_, which writes it while it is made
  ServedSample served_;
};

}  // namespace advfilter_test
