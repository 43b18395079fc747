// Where a run reports its stages: whole lines, appended one at a time.
#pragma once

#include "textio/errors.h"

namespace tessary {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Append(Bytes line) = 0;
};

}  // namespace tessary
