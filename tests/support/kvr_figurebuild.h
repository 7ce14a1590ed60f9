#pragma once

// A small articulated figure built in code, for tests and fuzz seeds that store characters: its
// capsules and joints name bones and bodies before the bones' own entries in a content file.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_rbballjoint.h"

#include <utility>

namespace kvr::test {

/// Four simulated bones (pelvis, chest, thigh, shin) and two virtual ones (head, foot), the chest,
/// thigh and shin jointed to the bone above them, with a capsule along each limb. Not inserted.
inline Character* makeFigure(const Point& pelvisAt)
{
    Bone* pelvis = new Bone("pelvis", Frame(pelvisAt), 2.0f, nullptr);
    Bone* chest = new Bone("chest", Frame(Point(0.0f, 0.3f, 0.0f)), 1.0f, pelvis);
    new Bone("head", Frame(Point(0.0f, 0.3f, 0.0f)), chest);
    Bone* thigh = new Bone("thigh", Frame(Point(0.1f, -0.1f, 0.0f)), 1.0f, pelvis);
    Bone* shin = new Bone("shin", Frame(Point(0.0f, -0.4f, 0.0f)), 1.0f, thigh);
    new Bone("foot", Frame(Point(0.0f, -0.4f, 0.0f)), shin);
    for (Bone* bone : {chest, thigh, shin})
        bone->setJoint(new CharacterJointBall);
    Character* figure = new Character(pelvis);
    for (auto [from, to] : {std::pair("pelvis", "chest"), {"chest", "head"}, {"thigh", "shin"}, {"shin", "foot"}})
        figure->insertGeometry(from, to, 0.1f, 1u);
    return figure;
}

/// Hangs a figure that is in `engine` from a static post 1 m above its pelvis by a ball joint, and
/// puts the figure after the joint among the engine's items, so that a file written from the
/// engine stores the joint, and with it the pelvis body, before the character.
inline void hangFromPost(Engine& engine, Character* figure)
{
    RigidBody* pelvis = figure->getRootBone()->getRigidBody();
    const Point at = pelvis->getOrigin();
    RigidBody* post = new RigidBody(Frame(at + Vector(0.0f, 1.0f, 0.0f)));
    engine.insert(post);
    engine.insert(new RBBallJoint(post, pelvis, at + Vector(0.0f, 0.5f, 0.0f), false));
    engine.remove(figure);
    engine.insert(figure);
}

} // namespace kvr::test
