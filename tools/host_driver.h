#pragma once

#include <cstdint>
#include <string>

class HostDisplay;
class ReferenceHost;

// A display driver the host carries beside the service (the simulated one): started
// before the service is loaded, asked for the command lines the host does not know.
class HostDriver {
 public:
  virtual ~HostDriver() = default;
  // 0 or a negative errno, which fails the host's start.
  virtual int Start(ReferenceHost& host) = 0;
  // True when the line is one of the driver's commands; reply is then the text to print.
  virtual bool RunCommand(ReferenceHost& host, const std::string& line, std::string& reply) = 0;
  // The driver's commands, for the host's list of commands.
  virtual const char* Commands() const = 0;
  // Ends what the driver does on its own (frames it sends), before the service stops
  // and when the host goes; returns once it has ended.
  virtual void Quiesce() {}
  // A host operation of the service after the display recorded it, for what the
  // display driver behind the host answers or takes; the operation's result.
  virtual int AnswerOp(HostDisplay&, uint32_t /*op*/, void* /*payload*/, uint32_t /*size*/) {
    return 0;
  }
};
