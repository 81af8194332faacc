// Output record of the notification message queue (the outbox row as the
// message log shows it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace tavrel {

// One row of the outbound message queue.
struct MessageEntry {
  int64_t id = 0;
  std::optional<int64_t> customer_id;
  std::optional<int64_t> ticket_id;
  std::string channel;  // MessageChannel
  std::string recipient;
  std::optional<std::string> subject;
  std::string body;
  std::string status;  // MessageStatus
  std::optional<std::string> error;
  std::string created_at;
  std::optional<std::string> sent_at;
};
TAVREL_RECORD(MessageEntry, REQ(id), OPT(customer_id), OPT(ticket_id), REQ(channel), REQ(recipient), OPT(subject),
              REQ(body), REQ(status), OPT(error), REQ(created_at), OPT(sent_at))

}  // namespace tavrel
