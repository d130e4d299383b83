#pragma once

// A client of the service's control socket: one text command per write, one bare
// text reply (no terminator) per command.

#include <string>

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Connects to the socket at path, retrying while nobody listens there yet, for at
  // most timeout_ms. 0 or a negative errno.
  int Connect(const std::string& path, int timeout_ms);
  // One write of the whole text. 0 or a negative errno.
  int Send(const std::string& text);
  // 0 with the reply, -ETIMEDOUT when none came within timeout_ms, -ECONNRESET when
  // the service closed the connection.
  int Receive(std::string& reply, int timeout_ms);
  // Send, then Receive.
  int Request(const std::string& text, std::string& reply, int timeout_ms);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
