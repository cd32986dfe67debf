// Every SRT caller of the process binds one shared local UDP port (the wildcard address,
// SO_REUSEADDR-style through SRTO_REUSEADDR), so libsrt serves all of them from one
// multiplexer: one receive thread and one send thread in all, instead of a pair per
// connection, each waking on its own timers and acknowledgements. The first caller takes
// an ephemeral port; later ones join it; when that port cannot be joined any more (all
// callers closed and someone else took it) a new one is taken.
//
//   auto s = create_caller_socket();      // bound, not yet connected
//   if (!s) fail(s.error());
//   srt_connect(*s, ...);
//
// Thread contract: any thread; one short mutex around the remembered port.
#pragma once

#include <srt/srt.h>

#include <cstdint>
#include <expected>
#include <string>

namespace app_lib::broadcast::outputs::srt {

// A new SRT socket bound to the shared caller port; the caller owns (closes) it.
std::expected<SRTSOCKET, std::string> create_caller_socket();

}  // namespace app_lib::broadcast::outputs::srt
