#include "SocketInput.h"

#include <winsock2.h>

// libpq hands out its SOCKET as an int.
bool SocketHasInput(int socket)
{
    WSAPOLLFD watched{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    return WSAPoll(&watched, 1, 0) != 0;
}
