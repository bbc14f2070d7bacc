// The floor of the bridge benchmarks: a request whose path ends in "__bench_bare" is answered at
// once, with the headers that an answer of the bridge endpoint carries, and nothing behind it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "host/platform/platform.h"

namespace kzv::gtkbench {

// Answers `request` when it is the bare one and says whether it did.
inline bool answer_bare(const platform::HttpRequest& request,
                        const std::function<void(platform::HttpResponse)>& respond) {
  if (!request.uri.ends_with("__bench_bare")) return false;
  platform::HttpResponse answer;
  answer.headers = {{"Content-Type", "application/json"},
                    {"Kzv-Response", "ok"},
                    {"Access-Control-Allow-Origin", "*"},
                    {"Access-Control-Expose-Headers", "Kzv-Response"}};
  if (request.method == "OPTIONS") {
    answer.headers.push_back({"Access-Control-Allow-Headers", "*"});
  } else {
    static const std::string body = "\"1.0.0\"";
    answer.body.assign(body.begin(), body.end());
  }
  respond(std::move(answer));
  return true;
}

}  // namespace kzv::gtkbench
