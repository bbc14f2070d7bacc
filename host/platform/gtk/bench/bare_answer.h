// The floor of the bridge benchmarks: a request whose path ends in "__bench_bare" is answered at
// once, with the headers that an answer of the bridge endpoint carries, and nothing behind it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "host/platform/platform.h"

namespace kzv::gtkbench {

// A successful answer with `body` as its JSON, carrying the headers of a bridge answer.
inline platform::HttpResponse ok_answer(const std::string& body) {
  platform::HttpResponse answer;
  answer.headers = {{"Content-Type", "application/json"},
                    {"Kzv-Response", "ok"},
                    {"Access-Control-Allow-Origin", "*"},
                    {"Access-Control-Expose-Headers", "Kzv-Response"}};
  answer.body.assign(body.begin(), body.end());
  return answer;
}

// Answers `request` when it is the bare one and says whether it did.
inline bool answer_bare(const platform::HttpRequest& request,
                        const std::function<void(platform::HttpResponse)>& respond) {
  if (!request.uri.ends_with("__bench_bare")) return false;
  if (request.method == "OPTIONS") {
    platform::HttpResponse answer = ok_answer("");
    answer.headers.push_back({"Access-Control-Allow-Headers", "*"});
    respond(std::move(answer));
  } else {
    respond(ok_answer("\"1.0.0\""));
  }
  return true;
}

}  // namespace kzv::gtkbench
