// The client's file stamps are the ones both libraries share.
#ifndef AUTHLINK_PLATFORM_FILE_STAMP_H
#define AUTHLINK_PLATFORM_FILE_STAMP_H

#include "shared/file_stamp.h"

namespace authlink {

using shared::FileStamp;
using shared::ReadFileStamp;
using shared::SameFileStamp;

}  // namespace authlink

#endif
