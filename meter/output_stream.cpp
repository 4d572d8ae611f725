//===- meter/output_stream.cpp - The buffered standard output -------------===//

#include "meter/output_stream.h"

#include "shared/exceptions.h"
#include "shared/message_texts.h"

#include <cstring>

namespace vexmor {

OutputStreamState OutputStream;
thread_local std::int32_t PendingIoError = 0;

// An Unknown handle is closed and the stream stays closed, so the calling write records
// OutputOpenFailedCode. Every later write tries the open again, because IsOpen is still false.
void OutputOpen() {
  OutputStream.Fill = 0;
  OutputStream.Handle = StandardOutputHandle();
  if (OutputStream.Handle == InvalidOutputHandle)
    return;
  switch (QueryHandleKind(OutputStream.Handle)) {
  case HandleKind::Unknown:
    CloseOutputHandle(OutputStream.Handle);
    return;
  case HandleKind::Char:
    OutputStream.FlushOnStatementEnd = true;
    break;
  case HandleKind::Disk:
  case HandleKind::Pipe:
    OutputStream.FlushOnStatementEnd = false;
    break;
  }
  OutputStream.IsOpen = true;
}

void OutputWrite(std::string_view Bytes) {
  if (!OutputStream.IsOpen) {
    OutputOpen();
    if (!OutputStream.IsOpen) {
      PendingIoError = OutputOpenFailedCode;
      return;
    }
  }
  for (;;) {
    const std::uint32_t Room = OutputBufferSize - OutputStream.Fill;
    // The test is strictly greater, so bytes that exactly fill the room send the full block at
    // once and Fill stays within 0 to 127. For example, with Fill 100 and 28 bytes, the 28 are
    // copied, 128 go out, and the next turn copies nothing.
    if (Room > Bytes.size()) {
      std::memcpy(OutputStream.Buffer + OutputStream.Fill, Bytes.data(),
                  Bytes.size());
      OutputStream.Fill += static_cast<std::uint32_t>(Bytes.size());
      return;
    }
    std::memcpy(OutputStream.Buffer + OutputStream.Fill, Bytes.data(), Room);
    OutputStream.Fill = OutputBufferSize;
    Bytes.remove_prefix(Room);
    if (const std::int32_t Code = OutputWriteOut()) {
      PendingIoError = Code; // the rest of this call is dropped
      return;
    }
  }
}

void OutputWriteLn() {
  OutputWrite(LineEnd);
  OutputFlush();
}

void OutputFlush() {
  if (!OutputStream.IsOpen || !OutputStream.FlushOnStatementEnd)
    return;
  if (const std::int32_t Code = OutputWriteOut())
    PendingIoError = Code;
}

std::int32_t OutputWriteOut() {
  if (!OutputStream.IsOpen || OutputStream.Fill == 0)
    return 0;
  const std::int32_t Code = WriteToHandle(
      OutputStream.Handle, OutputStream.Buffer, OutputStream.Fill);
  // Fill is reset even when the write fails, so a failed block is dropped, not retried.
  OutputStream.Fill = 0;
  return Code;
}

void OutputClose() {
  if (OutputStream.IsOpen)
    OutputWriteOut();
}

void IoCheck() {
  if (PendingIoError == 0)
    return;
  const std::int32_t Code = PendingIoError;
  // Clearing the error before throwing makes it raise only once. With IoCheck kept out of line,
  // the return address is the point just after each call site.
  PendingIoError = 0;
  throw EInOutError(
      Code, IoErrorMessage(Code),
      reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

} // namespace vexmor
