// The one place where the character module learns of the subsystem's classes, pairs and tags.

#include "character/kvr_characterregistry.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterinteraction.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_charactertagreaders.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_tagreader.h"

namespace kvr {

namespace {

struct ClassRegistration {
    unsigned int classId;
    Item* (*make)();
};

template <class T> ElementInteraction* makePair() { return KVR_NEW T; }

struct PairRegistration {
    unsigned int elementId1;
    unsigned int elementId2;
    ElementInteraction* (*make)();
};

// The element pairs in which a character element collides, in the order of registration.
const PairRegistration kPairs[] = {
    {ElementId::kCharacter, ElementId::kCharacter, &makePair<CharacterInteraction>},
    {ElementId::kCharacter, ElementId::kSphere, &makePair<CharacterRBSphereDetector>},
    {ElementId::kCharacter, ElementId::kCapsule, &makePair<CharacterRBCapsuleDetector>},
    {ElementId::kCharacter, ElementId::kBox, &makePair<CharacterRBBoxDetector>},
    {ElementId::kCharacter, ElementId::kConvexPolyhedron, &makePair<CharacterRBConvexPolyhedronDetector>},
    // Height fields meet characters through the triangle detector, like the meshes.
    {ElementId::kCharacter, ElementId::kHeightField, &makePair<CharacterRBCustomTriangleMeshDetector>},
    {ElementId::kCharacter, ElementId::kCustomTriangleMesh, &makePair<CharacterRBCustomTriangleMeshDetector>},
    {ElementId::kCharacter, ElementId::kTriangleMesh, &makePair<CharacterRBCustomTriangleMeshDetector>},
};

template <class T> TagReader* makeReader() { return KVR_NEW T; }

struct TagRegistration {
    const char* path;
    TagReader* (*make)();
};

const TagRegistration kTags[] = {
    {"/character", &makeReader<CharacterTagReader>},
};

} // namespace

Item* CharacterModule::createInstanceOf(unsigned int classId)
{
    // What a content file may hold of the characters; events, actions, detectors and the abstract
    // joint are made by other means. The list lives in the module, which may use the default
    // constructors that the classes keep for reading.
    static const ClassRegistration kClasses[] = {
        {ClassId::kCharacter, &make<Character>},
        {ClassId::kCharacterElement, &make<CharacterElement>},
        {ClassId::kBone, &make<Bone>},
        {ClassId::kCharacterRigidBody, &make<CharacterRigidBody>},
        {ClassId::kCharacterJointBall, &make<CharacterJointBall>},
        {ClassId::kCharacterJointHinge, &make<CharacterJointHinge>},
    };
    for (const ClassRegistration& registration : kClasses)
        if (registration.classId == classId)
            return registration.make();
    return nullptr;
}

void CharacterRegistry::registerInteractions(Engine& engine)
{
    for (const PairRegistration& registration : kPairs) {
        if (!registration.make)
            continue;
        // The engine makes its own instances; the prototype is only the pattern.
        ElementInteraction* prototype = registration.make();
        if (!prototype)
            continue;
        engine.registerVolatileInteraction(registration.elementId1, registration.elementId2, *prototype);
        delete prototype;
    }
}

void CharacterRegistry::unregisterInteractions(Engine& engine)
{
    for (const PairRegistration& registration : kPairs)
        if (registration.make)
            engine.unregisterVolatileInteraction(registration.elementId1, registration.elementId2);
}

void CharacterRegistry::registerTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    for (const TagRegistration& registration : kTags) {
        if (!registration.make)
            continue;
        TagReader* prototype = registration.make();
        if (!prototype)
            continue;
        // The reader module keeps its own copy.
        reader->registerTagReader(registration.path, *prototype);
        delete prototype;
    }
}

void CharacterRegistry::unregisterTagReaders(ReaderModule* reader)
{
    if (!reader)
        return;
    for (const TagRegistration& registration : kTags)
        if (registration.path)
            reader->unregisterTagReader(registration.path);
}

} // namespace kvr
