// The HTTP limits of the clients created from now on.

#include <mutex>
#include <shared_mutex>

#include "platform/transport/transport_seams.h"

namespace {

struct Settings {
  std::shared_mutex mutex;
  vakhost::HttpSettings http;
};

Settings& State() {
  static Settings settings;
  return settings;
}

}  // namespace

namespace vakhost {

void SetHttpSettings(const HttpSettings& settings) {
  auto& s = State();
  std::unique_lock lock(s.mutex);
  s.http = settings;
}

HttpSettings GetHttpSettings() {
  auto& s = State();
  std::shared_lock lock(s.mutex);
  return s.http;
}

}  // namespace vakhost
