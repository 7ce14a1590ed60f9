// Writes the fuzzers' seeds into a corpus folder (the one beside this file, as scripts/fuzz runs
// it):
//
//     kvr_fuzz_make_seeds <corpus folder>
//
// Every scene in <corpus>/xmlscene is read into a world with every module and saved whole as
// <corpus>/contentfile/<scene>.kvr, so that the content-file fuzzer starts from each class's
// stored form. Classes that no scene makes (the rows of the solver, meshes built in code, verlet
// objects with their constraints) are built through the API and saved beside them. Damaged forms
// of the character and shape-cast files follow them: two stored identifiers swapped, the classes
// of a body and a cast swapped, a character's class made unknown, so that the fuzzer starts
// from the reads that must refuse a file or keep out what does not belong. The agent's and the
// viewer's seeds are well-formed message streams.

#include "kvr_contentfile.h"
#include "kvr_figurebuild.h"
#include "kvr_fuzzworld.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "shapecast/kvr_shapecast.h"
#include "verlet/kvr_vltangularconstraint.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltobject.h"
#include "verlet/kvr_vltsimpleangularconstraint.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(file);
}

/// The whole engine of `world` written, after a step; empty when writing fails.
Bytes contentFileOf(kvr::fuzz::World& world)
{
    world.stepAndCheck(1);
    kvr::GrowableMemoryBuffer buffer;
    kvr::MemoryOutputStream stream(&buffer);
    {
        kvr::BinarySerializeOutputAdapter out(&stream, world.serializer);
        out.writeAllItems(&world.engine, true);
        if (out.hasFailed()) {
            std::printf("  the content file could not be written\n");
            return {};
        }
    }
    return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

/// The scene read into a world and the whole engine written; empty when the scene fails.
Bytes contentFileOf(const std::string& scene)
{
    kvr::fuzz::World world;
    if (!world.reader->loadXMLFromString(scene.c_str())) {
        std::printf("  the reader says: %s\n", world.reader->getErrorMessage());
        return {};
    }
    return contentFileOf(world);
}

/// What `build` puts into a world, written whole.
Bytes contentFileOf(const std::function<void(kvr::fuzz::World&)>& build)
{
    kvr::fuzz::World world;
    build(world);
    return contentFileOf(world);
}

/// A static mesh body made in code, and one row of each kind between two boxes, inserted as
/// items: a file may name any class, and these are the ones no scene stores.
void buildRowsAndMesh(kvr::fuzz::World& world)
{
    using namespace kvr;
    static const Point kVertices[] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
    static const int kIndices[] = {0, 1, 2, 2, 3, 0};
    auto* mesh = new RBTriangleMeshGeometry(kVertices, 4, kIndices, 2);
    world.engine.insert(mesh);
    auto* ground = new RigidBody(Frame(Point(0.0f, 3.0f, 0.0f)));
    ground->insertElement(new RBTriangleMeshElement(mesh, nullptr));
    world.engine.insert(ground);
    auto* cube = new RBBoxGeometry(0.25f, 0.25f, 0.25f);
    world.engine.insert(cube);
    RigidBody* bodies[2];
    for (int i = 0; i < 2; ++i) {
        bodies[i] = new RigidBody(Frame(Point(3.0f + i, 0.25f, 0.0f)), 1.0f, InertiaTensor(0.05f));
        bodies[i]->insertElement(new RBBoxElement(cube, nullptr));
        world.engine.insert(bodies[i]);
    }
    RBConstraint* rows[] = {new RBContactConstraint, new RBLinearConstraint, new RBAngularConstraint,
        new RBPointConstraint, new RBAngularLinearConstraint};
    for (RBConstraint* row : rows) {
        row->setBody1(bodies[0]);
        row->setBody2(bodies[1]);
        world.engine.insert(row);
    }
}

/// A verlet cloth patch of four particles with a constraint of every kind. Only the object's
/// entity part is stored.
void buildVerlet(kvr::fuzz::World& world)
{
    using namespace kvr;
    auto* object = new VLTObject;
    const unsigned int a = object->insertParticle(0.0f, 2.0f, 0.0f, 1.0f);
    const unsigned int b = object->insertParticle(1.0f, 2.0f, 0.0f, 1.0f);
    const unsigned int c = object->insertParticle(1.0f, 2.0f, 1.0f, 1.0f);
    const unsigned int d = object->insertParticle(0.0f, 2.0f, 1.0f, 0.0f, 2.1f, 1.0f, 2.0f);
    object->insertLinearConstraint(new VLTStiffLinearConstraint(object, a, b));
    object->insertLinearConstraint(new VLTSoftLinearConstraint(object, b, c, 0.5f));
    object->insertLinearConstraint(new VLTMinMaxLinearConstraint(object, c, d, 0.5f, 1.5f, 0.1f));
    object->insertAngularConstraint(new VLTStiffAngularConstraint(object, a, b, c, d));
    object->insertAngularConstraint(new VLTSoftAngularConstraint(object, a, b, c, d, 0.3f));
    object->insertAngularConstraint(new VLTMinMaxAngularConstraint(object, a, b, c, d, -0.5f, 0.5f, 0.1f));
    object->insertSimpleAngularConstraint(new VLTStiffSimpleAngularConstraint(object, a, b, c));
    object->insertSimpleAngularConstraint(new VLTMinMaxSimpleAngularConstraint(object, b, c, d, 0.5f, 2.5f, 0.1f));
    world.engine.insert(object);
}

/// The figure of the character tests, hung from a post by a joint that is stored before it: its
/// capsules and joints name bones and bodies before their own entries are read, and the joint
/// reads the pelvis body before its bone does.
void buildFigure(kvr::fuzz::World& world)
{
    kvr::Character* figure = kvr::test::makeFigure(kvr::Point(-3.0f, 2.0f, 0.0f));
    world.engine.insert(figure);
    kvr::test::hangFromPost(world.engine, figure);
}

/// Damaged forms of a content file, named after what was done to it: the first bone's identifier
/// swapped with each of the next few bones', a character's class made one that no module knows,
/// and the first shape cast's class swapped with each rigid body's.
std::vector<std::pair<std::string, Bytes>> damagedForms(const Bytes& file)
{
    std::vector<std::size_t> bones, bodies, casts, characters;
    for (const kvr::test::TocEntry& entry : kvr::test::tocEntries(file)) {
        const unsigned int classId = kvr::test::wordIn(file, entry.classIdAt);
        if (classId == kvr::ClassId::kBone)
            bones.push_back(entry.identifierAt);
        else if (classId == kvr::ClassId::kRigidBody)
            bodies.push_back(entry.classIdAt);
        else if (classId == kvr::ClassId::kShapeCast)
            casts.push_back(entry.classIdAt);
        else if (classId == kvr::ClassId::kCharacter)
            characters.push_back(entry.classIdAt);
    }
    std::vector<std::pair<std::string, Bytes>> forms;
    constexpr std::size_t kSwapsPerFile = 5;
    for (std::size_t i = 1; i < bones.size() && i <= kSwapsPerFile; ++i) {
        Bytes damaged = file;
        kvr::test::swapWordsIn(damaged, bones[0], bones[i]);
        forms.emplace_back("swapped-ids-" + std::to_string(i), damaged);
    }
    if (!characters.empty()) {
        Bytes damaged = file;
        damaged[characters[0]] |= 0x20;
        forms.emplace_back("unknown-character", damaged);
    }
    for (std::size_t i = 0; !casts.empty() && i < bodies.size(); ++i) {
        Bytes damaged = file;
        kvr::test::swapWordsIn(damaged, casts[0], bodies[i]);
        forms.emplace_back("swapped-classes-" + std::to_string(i), damaged);
    }
    return forms;
}

void putBigEndian32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

void putLittleEndian32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

/// One message to the agent: the 12-byte header and the payload.
Bytes agentMessage(unsigned char type, const Bytes& payload)
{
    constexpr std::uint32_t kMagic = 0xAE9402CD;
    Bytes bytes;
    putBigEndian32(bytes, kMagic);
    bytes.insert(bytes.end(), {type, 0, 0, 0});
    putBigEndian32(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes control(unsigned char code, std::uint16_t value)
{
    constexpr unsigned char kControlMessage = 3;
    return agentMessage(
        kControlMessage, {code, 0, static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

Bytes openStream(const char* name, std::uint32_t number)
{
    constexpr unsigned char kOpenStreamMessage = 5;
    constexpr std::size_t kNameField = 256;
    Bytes payload(kNameField, 0);
    std::memcpy(payload.data(), name, std::strlen(name));
    putBigEndian32(payload, number);
    return agentMessage(kOpenStreamMessage, payload);
}

/// The viewer's commands: pick a key at a point, move the grip, end the step.
Bytes pick(std::uint32_t key, float x, float y, float z)
{
    Bytes bytes {'+'};
    putLittleEndian32(bytes, key);
    for (float value : {x, y, z, 0.0f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        putLittleEndian32(bytes, bits);
    }
    return bytes;
}

Bytes move(float x, float y, float z)
{
    Bytes bytes {','};
    for (float value : {x, y, z, 0.0f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        putLittleEndian32(bytes, bits);
    }
    return bytes;
}

const Bytes kEnd {'*'};

/// Ends the commands of a step; the application acts before the next.
Bytes application(kvr::fuzz::ViewerDragAction action) { return {'!', action}; }

/// A header that declares a payload longer than any message of the protocol, with nothing of it.
Bytes oversizedHeader(std::uint32_t length)
{
    Bytes header = agentMessage(3, {});
    header.resize(header.size() - 4);
    putBigEndian32(header, length);
    return header;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace kvr::fuzz;
    setUpProcess();
    const fs::path corpus = argv[1];
    for (const char* folder : {"contentfile", "agentmessages", "viewercommands"})
        fs::create_directories(corpus / folder);

    for (const fs::directory_entry& entry : fs::directory_iterator(corpus / "xmlscene")) {
        if (entry.path().extension() != ".xml")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string scene((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const Bytes content = contentFileOf(scene);
        if (content.empty()) {
            // A scene that is meant to fail (a missing include, say) seeds only the XML fuzzer.
            std::printf("%s: does not load; no content file made from it\n", entry.path().c_str());
            continue;
        }
        writeFile(corpus / "contentfile" / (entry.path().stem().string() + ".kvr"), content);
        for (const auto& [what, damaged] : damagedForms(content))
            writeFile(corpus / "contentfile" / (entry.path().stem().string() + "-" + what + ".kvr"), damaged);
    }

    const std::vector<std::pair<std::string, void (*)(kvr::fuzz::World&)>> built = {
        {"rows-and-mesh", &buildRowsAndMesh},
        {"verlet", &buildVerlet},
        {"figure", &buildFigure},
    };
    for (const auto& [name, build] : built) {
        const Bytes content = contentFileOf(build);
        writeFile(corpus / "contentfile" / (name + ".kvr"), content);
        for (const auto& [what, damaged] : damagedForms(content))
            writeFile(corpus / "contentfile" / (name + "-" + what + ".kvr"), damaged);
    }

    const std::vector<std::pair<const char*, Bytes>> agent = {
        {"accept", control(2, 0)},
        {"accept-profiler", control(2, 0) + control(1, 1) + control(0, 0) + control(1, 0)},
        {"open-stream", control(2, 0) + openStream("errors", 7)},
        {"unknown-and-reserved", control(2, 0) + control(3, 0) + control(4, 0) + control(9, 9)},
        {"oversized-headers",
            control(2, 0) + oversizedHeader(0xFFFFFFF0u) + control(1, 1) + oversizedHeader(1029) + Bytes(1029, 0)
                + control(1, 0)},
    };
    for (const auto& [name, bytes] : agent)
        writeFile(corpus / "agentmessages" / name, bytes);
    const std::vector<std::pair<const char*, Bytes>> viewer = {
        {"end", kEnd + kEnd},
        {"drag-box",
            pick(2, 0.0f, 1.0f, 0.0f) + move(0.0f, 2.0f, 0.0f) + kEnd + move(1.0f, 2.0f, 0.0f) + kEnd + pick(0, 0, 0, 0)
                + kEnd},
        {"pick-floor", pick(1, 0.0f, 0.0f, 0.0f) + kEnd + kEnd},
        // The application takes the drag's parts out of the engine and puts them back.
        {"drag-spring-out-and-back",
            pick(2, 0.0f, 1.0f, 0.0f) + kEnd + application(kTakeSpringOut) + move(0.0f, 2.0f, 0.0f) + kEnd
                + application(kPutAnchorBack) + kEnd + application(kPutSpringBack) + kEnd + application(kDestroySpring)
                + kEnd + kEnd},
        {"drag-spring-out-then-a-new-drag",
            pick(2, 0.0f, 1.0f, 0.0f) + kEnd + application(kTakeSpringOut) + pick(2, 0.0f, 1.0f, 0.0f) + kEnd
                + application(kPutSpringBack) + kEnd + pick(0, 0, 0, 0) + kEnd + application(kTakeAnchorOut) + kEnd},
        {"drag-anchor-out-and-back",
            pick(2, 0.0f, 1.0f, 0.0f) + kEnd + application(kTakeAnchorOut) + kEnd + application(kPutAnchorBack)
                + move(0.0f, 2.0f, 0.0f) + kEnd},
        {"drag-body-out-and-back",
            pick(2, 0.0f, 1.0f, 0.0f) + kEnd + application(kTakeBodyOutAndBack) + move(0.0f, 2.0f, 0.0f) + kEnd
                + pick(2, 0.0f, 1.0f, 0.0f) + kEnd},
    };
    for (const auto& [name, bytes] : viewer)
        writeFile(corpus / "viewercommands" / name, bytes);
    return 0;
}
