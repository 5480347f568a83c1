// The shell answers calls through the framework's one-answer Reply.
#pragma once

#include "framework/reply.h"

namespace lib {

using Reply = framework::Reply;
using ReplyPtr = framework::ReplyPtr;

}  // namespace lib
