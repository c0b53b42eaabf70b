#pragma once

// Whether the socket has something to read now (or has been closed by its
// peer), without waiting: poll on POSIX, WSAPoll on Windows.
bool SocketHasInput(int socket);
