// The viewer's side of the end of a step: the commands with which a viewer connected through the
// remote-debugging socket picks a rigid body, drags it and lets the step go on. Everything that
// comes from the viewer is checked here before it reaches the world: a key only ever names an
// announced, live item of the stepping engine, and a point only moves the anchor when it is finite.

#include "kvr_remotedebug.h"

#include "kvr_remotedebugwire.h"
#include "kvr_socket.h"
#include "kvr_tuple.h"

#include <cmath>

namespace kvr {

using namespace remotedebug;

namespace {

enum ViewerCommand : unsigned char {
    kEndCommand = '*',
    kPickCommand = '+',
    kMoveCommand = ',',
};

constexpr unsigned int kKeyBytes = 4;
/// x, y, z and a fourth word that is not read.
constexpr unsigned int kPointBytes = 16;

/// Reads a point; false when it came short or is not finite.
bool receivePoint(Socket& socket, Point* point)
{
    unsigned char bytes[kPointBytes];
    if (socket.receiveBlocking(bytes, kPointBytes) != kPointBytes)
        return false;
    const float x = getFloat(bytes);
    const float y = getFloat(bytes + 4);
    const float z = getFloat(bytes + 8);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    point->set(x, y, z);
    return true;
}

} // namespace

void RemoteDebug::exchangeWithViewer(Engine* engine)
{
    Socket& socket = *s_outputSocket;
    // The viewer may wait for the step's messages before it answers.
    socket.flush();
    for (;;) {
        unsigned char command = 0;
        if (socket.receiveBlocking(&command, 1) != 1)
            return;
        switch (command) {
        case kEndCommand: {
            const unsigned char endOfStep = 0;
            socket.send(&endOfStep, 1);
            socket.flush();
            return;
        }
        case kPickCommand:
            receivePick(engine);
            break;
        case kMoveCommand:
            if (s_dragAnchor)
                receiveMove();
            break;
        default:
            break;
        }
    }
}

void RemoteDebug::receivePick(Engine* engine)
{
    Socket& socket = *s_outputSocket;
    unsigned char keyBytes[kKeyBytes];
    if (socket.receiveBlocking(keyBytes, kKeyBytes) != kKeyBytes)
        return;
    RigidBody* body = findDraggableBody(engine, findObject(getLittleEndian32(keyBytes)));
    // Picking anything else lets go of the dragged body; key 0 is the viewer's release.
    if (body != s_draggedBody)
        releaseDrag();
    if (!body)
        return;
    Point point;
    if (receivePoint(socket, &point))
        startDrag(engine, body, point);
}

void RemoteDebug::receiveMove()
{
    Point point;
    if (receivePoint(*s_outputSocket, &point))
        moveAnchor(point);
}

} // namespace kvr
