/*
 * Polls the one socket for readable input once, with zero timeout.
 */
#include "SocketInput.h"

#include <poll.h>

bool SocketHasInput(int socket)
{
    pollfd watched{socket, POLLIN, 0};
    return poll(&watched, 1, 0) != 0;
}
