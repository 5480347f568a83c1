// The shell answers calls through the framework's one-answer Reply.
#pragma once

#include "framework/reply.h"

namespace shell {

using Reply = framework::Reply;
using ReplyPtr = framework::ReplyPtr;

}  // namespace shell
