/*
 * Checks the binary reader from two sides: against bytes assembled by hand, which fix the layout,
 * and against files that the output adapter writes into memory. A test gets its bytes from
 * handMadeFile or written, opens them through a Memory and an adapter on a serialize module, reads
 * into a Holder and then looks at the items and the links between them. The Holder owns what was
 * read, while items built on the stack are only lent to one and have to be taken out before it
 * ends. Adapters on one module can share items, so tests that need an independent read make
 * another World.
 */
#include "kvr_itemcontainer.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_serializefilter.h"
#include "serialize/kvr_serializeinputevent.h"
#include "serialize_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace kvr;
using namespace kvr::test;

namespace {

using Bytes = std::vector<unsigned char>;

/// A content file assembled by hand: one node (value 5, real 1.5, one reference to a leaf
/// "hi", no inline child, no handler) named "n", and the leaf named "l". Identifiers are 0x1111
/// and 0x2222. With `doubles` every real is an eight-byte double and the flags say so. The
/// reference carries the leaf's name, as a writer puts it, unless `namedReference` is false.
Bytes handMadeFile(bool doubles, unsigned short version = 0x1503, bool namedReference = true)
{
    // The header takes 14 bytes: four fixed ones, the version at 4, the flags at 6 and the table's
    // position at 10, with words big-endian. Tests below count on these offsets in sums such as 14
    // + 2 + 4.
    Bytes file
        = {0x07, 0xEA, 0x04, 0x20, static_cast<unsigned char>(version >> 8), static_cast<unsigned char>(version)};
    appendWord(file, doubles ? 1 : 0);
    appendWord(file, 0); // the table's position, patched below
    const unsigned int nodeAt = unsigned(file.size());
    file.insert(file.end(), {0, 0}); // no user data, not managed
    appendWord(file, 5);
    // 1.5 is 0x3FC00000 as a single and 0x3FF8000000000000 as a double, so everything after the
    // real lies four bytes further on in a file of doubles.
    if (doubles)
        file.insert(file.end(), {0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
    else
        file.insert(file.end(), {0x3F, 0xC0, 0, 0});
    appendWord(file, 1);
    appendWord(file, 0x2222); // the reference: identifier and name
    // The length leaves out the closing zero, so "l" is a 1 followed by two bytes. A missing name
    // is the length 0 and no bytes at all.
    appendWord(file, namedReference ? 1 : 0);
    if (namedReference)
        file.insert(file.end(), {'l', 0});
    appendWord(file, ClassId::kNone); // no inline child
    appendWord(file, 0); // no handler
    const unsigned int nodeSize = unsigned(file.size()) - nodeAt;
    const unsigned int leafAt = unsigned(file.size());
    file.insert(file.end(), {0, 0});
    appendWord(file, 2);
    file.insert(file.end(), {'h', 'i', 0});
    const unsigned int leafSize = unsigned(file.size()) - leafAt;
    // By default the node fills bytes 14 to 45 and the leaf's nine bytes 46 to 54, so the table
    // starts at 55; without the reference's name it starts at 53.
    const unsigned int tocAt = unsigned(file.size());
    appendWord(file, 2);
    // Each entry takes 22 bytes: identifier, name length, one letter and its zero, size, class id
    // and position. Tests that look into the table rely on this length and on the node coming
    // first.
    for (auto [identifier, name, size, classId, at] : {std::make_tuple(0x1111u, 'n', nodeSize, ClassId::kNode, nodeAt),
             std::make_tuple(0x2222u, 'l', leafSize, ClassId::kLeaf, leafAt)}) {
        appendWord(file, identifier);
        appendWord(file, 1);
        file.insert(file.end(), {static_cast<unsigned char>(name), 0});
        appendWord(file, size);
        appendWord(file, classId);
        appendWord(file, at);
    }
    // The table's position is known only now and goes into bytes 10 to 13, highest byte first: 55
    // becomes 0, 0, 0, 55.
    for (int i = 0; i < 4; ++i)
        file[10 + i] = static_cast<unsigned char>(tocAt >> (24 - 8 * i));
    return file;
}

/// Writes items to a file in memory and hands back its bytes.
template <class Write> Bytes written(Write write, SerializeModule* module = nullptr, SerializeFilter* filter = nullptr)
{
    // Declared outside the adapter's block, so that it outlives the adapter and its bytes are
    // copied only after the adapter has ended and can write no more.
    Memory memory;
    {
        BinarySerializeOutputAdapter out(
            &memory.output, module, filter ? filter : SerializeOutputAdapter::defaultFilter());
        write(out);
    }
    return memory.bytes();
}

/// Lets only items of one class into a file.
class OnlyClass : public SerializeFilter {
public:
    explicit OnlyClass(unsigned int classId)
        : m_classId(classId)
    {
    }
    bool serializeItem(const Item* item) const override { return item && item->getClassID() == m_classId; }

private:
    unsigned int m_classId;
};

// Notes each reported item and the container it was meant for. It owns nothing, so the pointers
// are good only while the items live. The cast requires that it is attached to input adapters
// only.
class Recorder : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        auto* input = static_cast<SerializeInputEvent*>(event);
        created.push_back(input->getCreatedItem());
        targets.push_back(input->getTargetContainer());
        EXPECT_EQ(input->getReferencer(), nullptr);
    }
    std::vector<Item*> created;
    std::vector<ItemContainer*> targets;
};

/// A container that deletes what it holds.
class Holder : public ItemContainer {
public:
    // An item that lives on the stack has to be removed before the holder ends, or it would be
    // deleted without having come from new.
    ~Holder() override { destroyAll(); }
};

} // namespace

TEST(BinarySerializeInputAdapter, ReadsHandMadeFilesWithSingleAndDoubleReals)
{
    for (bool doubles : {false, true}) {
        // Locals end in reverse order, and the tests lean on that: the target deletes its items
        // first, then the adapter goes, then the bytes it reads, and last the engine and module it
        // uses.
        World world;
        Memory memory(handMadeFile(doubles));
        BinarySerializeInputAdapter in(&memory.input, &world.serializer);
        Holder target;
        auto* node = static_cast<Node*>(in.readItem("n", &target));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, 5);
        EXPECT_EQ(node->real, 1.5f);
        ASSERT_EQ(node->references.size(), 1u);
        auto* leaf = static_cast<Leaf*>(node->references[0]);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->getClassID(), ClassId::kLeaf);
        EXPECT_TRUE(leaf->label == String("hi"));
        EXPECT_EQ(in.readItem(0x2222u, nullptr), leaf); // read once
        EXPECT_EQ(target.find("l"), leaf);
        EXPECT_EQ(target.getItems().getSize(), 2u);
    }
}

TEST(BinarySerializeInputAdapter, AnItemItInsertsIsNotManagedWhateverTheFileSays)
{
    World world;
    Bytes file = handMadeFile(false);
    // The leaf's data: no user data, the managed flag, then its label "hi".
    const Bytes leafData = {0, 0, 0, 0, 0, 2, 'h', 'i', 0};
    const auto leaf = std::search(file.begin(), file.end(), leafData.begin(), leafData.end());
    ASSERT_NE(leaf, file.end());
    // The second of an item's two leading bytes is the managed flag. Changing it in place leaves
    // every size and position in the file valid.
    leaf[1] = 1;
    Memory memory(file);
    BinarySerializeInputAdapter in(&memory.input, &world.serializer);
    Holder target;
    in.readAllItems(&target);
    auto* read = static_cast<Leaf*>(target.find("l"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->label == String("hi")); // the flag was read where it stands
    EXPECT_FALSE(read->isManaged());
}

// Together with the reading test this fixes the layout from both ends: if writer and reader
// changed alike, a round trip would still pass, but this comparison would not.
TEST(BinarySerializeInputAdapter, BothBuildsWriteTheHandMadeFileByteForByte)
{
    Leaf leaf("hi");
    Node node(5, 1.5f);
    node.references = {&leaf};
    Holder names;
    names.insertNamedItem(&node, "n");
    names.insertNamedItem(&leaf, "l");
    const Bytes file = written([&](BinarySerializeOutputAdapter& out) { out.writeAllItems(&names, true); });
    // Identifiers are tokens of this process: put them into the hand-made bytes.
    Bytes expected = handMadeFile(false);
    // The word at 10 leads to the table, and four bytes in, past the count, stands the identifier
    // of the first entry, the node's.
    const unsigned int nodeToken = wordAt(file, wordAt(file, 10) + 4);
    // Offset 28 is the identifier in the node's reference: the header's 14 bytes, the item's 2,
    // then value, real and count.
    const unsigned int leafToken = wordAt(file, 14 + 2 + 4 + 4 + 4);
    // Goes byte by byte because the table's identifiers are not aligned; the first stands at 59.
    // 0x2222 is replaced twice, in the node's reference and in the leaf's table entry, and 0x1111
    // once.
    for (std::size_t at = 0; at + 4 <= expected.size(); ++at) {
        const unsigned int word = wordAt(expected, at);
        const unsigned int token = word == 0x1111 ? nodeToken : word == 0x2222 ? leafToken : 0;
        if (token)
            for (int i = 0; i < 4; ++i)
                expected[at + i] = static_cast<unsigned char>(token >> (24 - 8 * i));
    }
    EXPECT_EQ(file, expected);
    names.removeAll();
}

TEST(BinarySerializeInputAdapter, OlderVersionsWarnObsoleteOnesAndStrangersReadAsEmpty)
{
    {
        World world;
        // 0x1502 is 5378, one below the 5379 of 0x1503. The bytes after the version are the same,
        // so the item must still be read, with no more than a warning.
        Memory older(handMadeFile(false, 0x1502));
        BinarySerializeInputAdapter in(&older.input, &world.serializer);
        EXPECT_TRUE(contains(warnings(), "file version: 5378, current version: 5379"));
        Holder target;
        EXPECT_NE(in.readItem("n", &target), nullptr);
    }
    World world;
    ExpectedErrors expected("the file version is obsolete");
    Memory obsolete(handMadeFile(false, 0x1403));
    BinarySerializeInputAdapter obsoleteIn(&obsolete.input, &world.serializer);
    EXPECT_TRUE(obsoleteIn.getTOC().getTOCArray().isEmpty());
    EXPECT_EQ(obsoleteIn.readItem("n", nullptr), nullptr);
    Bytes stranger = handMadeFile(false);
    // One changed byte at the start is enough: the reader then reports version 0, although the
    // file still carries 0x1503 in its usual place.
    stranger[0] = 0x08;
    Memory strangerMemory(stranger);
    BinarySerializeInputAdapter strangerIn(&strangerMemory.input, &world.serializer);
    EXPECT_EQ(strangerIn.getFileVersion(), 0);
    EXPECT_EQ(strangerIn.readItem("n", nullptr), nullptr);
}

TEST(BinarySerializeInputAdapter, SharedReferencesAndCyclesComeBackAsTheyWere)
{
    Leaf shared("shared");
    Node a(1), b(2);
    a.references = {&shared, &b};
    b.references = {&shared, &a}; // a cycle through a
    a.child = new Leaf("own");
    Holder names;
    // Only a goes into the container; b and the shared leaf reach the file because writing follows
    // references. The inline child is part of a's data, so it is neither counted nor reported when
    // read.
    names.insertNamedItem(&a, "a");
    const Bytes file = written([&](BinarySerializeOutputAdapter& out) { out.writeAllItems(&names, true); });
    names.removeAll();

    World world;
    Memory memory(file);
    BinarySerializeInputAdapter in(&memory.input, &world.serializer);
    Recorder recorder;
    in.setEventHandler(&recorder);
    Holder target;
    in.readAllItems(&target);
    auto* readA = static_cast<Node*>(target.find("a"));
    ASSERT_NE(readA, nullptr);
    ASSERT_EQ(readA->references.size(), 2u);
    auto* readB = static_cast<Node*>(readA->references[1]);
    ASSERT_EQ(readB->references.size(), 2u);
    EXPECT_EQ(readB->references[0], readA->references[0]);
    EXPECT_EQ(readB->references[1], readA);
    EXPECT_EQ(readB->value, 2);
    ASSERT_NE(readA->child, nullptr);
    EXPECT_TRUE(static_cast<Leaf*>(readA->child)->label == String("own"));
    EXPECT_EQ(target.getItems().getSize(), 3u);
    EXPECT_EQ(recorder.created.size(), 3u);
    for (ItemContainer* container : recorder.targets)
        EXPECT_EQ(container, &target);
    in.readAllItems(&target); // nothing is inserted twice
    EXPECT_EQ(target.getItems().getSize(), 3u);
}

TEST(BinarySerializeInputAdapter, AnItemThatTheHandlerTakesOutOrDestroysIsForgotten)
{
    // The leaf has an entry of its own before the node that refers to it, so each is read by a
    // call of its own and the handler hears of the leaf before the node's data is read.
    Leaf leaf("l");
    Node node(1);
    node.references = {&leaf};
    const Bytes file = written([&](BinarySerializeOutputAdapter& out) {
        out.writeItem(&leaf, false, "l");
        out.writeItem(&node, false, "n");
    });
    // Acts while the read is still going on: as soon as the leaf is reported, it is destroyed or
    // taken out of the target, and the adapter must not hand it out afterwards. Other items are
    // left alone.
    struct Refuser : EventHandler {
        void handleEvent(Event* event) override
        {
            Item* item = static_cast<SerializeInputEvent*>(event)->getCreatedItem();
            if (item->getClassID() != ClassId::kLeaf)
                return;
            if (destroying) {
                target->destroy(item);
            } else {
                target->remove(item);
                // Once removed, the leaf has no container to delete it, so its pointer is kept for
                // the test to delete.
                kept = item;
            }
        }
        ItemContainer* target = nullptr;
        bool destroying = true;
        Item* kept = nullptr;
    };
    for (bool destroying : {true, false}) {
        SCOPED_TRACE(destroying ? "destroyed" : "taken out");
        World world;
        Memory memory(file);
        BinarySerializeInputAdapter in(&memory.input, &world.serializer);
        Holder target;
        Refuser refuser;
        refuser.target = &target;
        refuser.destroying = destroying;
        in.setEventHandler(&refuser);
        in.readAllItems(&target);
        // Only the node stays, and its reference to the refused leaf reads as null.
        ASSERT_EQ(target.getItems().getSize(), 1u);
        auto* readNode = static_cast<Node*>(target.find("n"));
        ASSERT_NE(readNode, nullptr);
        ASSERT_EQ(readNode->references.size(), 1u);
        EXPECT_EQ(readNode->references[0], nullptr);
        // Later reads neither answer the leaf nor put it back.
        EXPECT_EQ(in.readItem("l", &target), nullptr);
        in.readAllItems(&target);
        EXPECT_EQ(target.getItems().getSize(), 1u);
        EXPECT_FALSE(in.hasFailed());
        delete refuser.kept;
    }
}

TEST(BinarySerializeInputAdapter, ItemsSplitOverTwoFilteredFilesReadInEitherOrder)
{
    for (bool leavesFirst : {false, true}) {
        Leaf shared("shared");
        Node a(1), b(2);
        a.references = {&shared};
        b.references = {&shared};
        Holder scene;
        scene.insertNamedItem(&a, "a");
        scene.insertNamedItem(&b, "b");
        scene.insertNamedItem(&shared, "shared");
        // Both files are written at the same time through one module: each holds what its
        // filter lets through, and an item that one refused is written by the other.
        Memory nodeFile, leafFile;
        {
            // Declared before the two adapters so that it outlives them; the block ends before the
            // bytes are taken from either memory.
            SerializeModule module;
            BinarySerializeOutputAdapter nodesOut(&nodeFile.output, &module, new OnlyClass(ClassId::kNode));
            BinarySerializeOutputAdapter leavesOut(&leafFile.output, &module, new OnlyClass(ClassId::kLeaf));
            if (leavesFirst) {
                leavesOut.writeAllItems(&scene, true);
                nodesOut.writeAllItems(&scene, true);
            } else {
                nodesOut.writeAllItems(&scene, true);
                leavesOut.writeAllItems(&scene, true);
            }
        }
        const Bytes nodes = nodeFile.bytes(), leaves = leafFile.bytes();
        scene.removeAll();
        for (bool nodesReadFirst : {false, true}) {
            World world;
            Memory nodeMemory(nodes), leafMemory(leaves);
            // Both adapters stand on one module before either reads, since the node file refers to
            // a leaf it does not contain and the reference has to be resolved across the files.
            BinarySerializeInputAdapter nodeIn(&nodeMemory.input, &world.serializer);
            BinarySerializeInputAdapter leafIn(&leafMemory.input, &world.serializer);
            Holder target;
            if (nodesReadFirst) {
                nodeIn.readAllItems(&target);
                leafIn.readAllItems(&target);
            } else {
                leafIn.readAllItems(&target);
                nodeIn.readAllItems(&target);
            }
            auto* readA = static_cast<Node*>(target.find("a"));
            auto* readB = static_cast<Node*>(target.find("b"));
            ASSERT_TRUE(readA && readB);
            ASSERT_EQ(readA->references.size(), 1u);
            // When the node file is read first, the leaf's own file has not been read yet, so this
            // checks that the reference does not stay null.
            EXPECT_NE(readA->references[0], nullptr);
            EXPECT_EQ(readA->references[0], readB->references[0]);
            EXPECT_EQ(target.find("shared"), readA->references[0]);
        }
    }
}

TEST(BinarySerializeInputAdapter, AnotherFilesItemWithTheSameIdentifierIsNotTakenForThisFilesOwn)
{
    World world;
    // Two files written apart whose identifiers met; the references go by identifier.
    Memory otherMemory(handMadeFile(false, 0x1503, false));
    // Both adapters use the same module, and both files carry the identifiers 0x1111 and 0x2222. A
    // lookup by identifier alone could answer the other file's leaf, which is still alive in
    // otherTarget.
    BinarySerializeInputAdapter otherIn(&otherMemory.input, &world.serializer);
    Holder otherTarget;
    otherIn.readAllItems(&otherTarget);
    // The own file names its node "o" and its leaf "m": the same classes under other names.
    Bytes own = handMadeFile(false, 0x1503, false);
    // Skips the table's count, then the entry's identifier and name length. With the table at 53
    // the node's letter stands at 65 and the leaf's, one entry later, at 87.
    const std::size_t nodeName = wordAt(own, 10) + 4 + 8;
    const std::size_t leafName = nodeName + 22;
    ASSERT_EQ(own[nodeName], 'n');
    ASSERT_EQ(own[leafName], 'l');
    own[nodeName] = 'o';
    own[leafName] = 'm';
    Memory ownMemory(own);
    BinarySerializeInputAdapter ownIn(&ownMemory.input, &world.serializer);
    Holder ownTarget;
    auto* node = static_cast<Node*>(ownIn.readItem("o", &ownTarget));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->references[0], otherTarget.find("l"));
    EXPECT_EQ(node->references[0], ownTarget.find("m"));
}

TEST(BinarySerializeInputAdapter, SharingSchemesDecideHowReferencesResolve)
{
    World world;
    Memory memory(handMadeFile(false));
    BinarySerializeInputAdapter in(&memory.input, &world.serializer);
    // The reference comes out as null under this scheme, but its identifier and name must still be
    // consumed, or the child and handler after it would be read from the wrong place.
    in.setItemSharingScheme(SerializeInputAdapter::kShareNothing);
    Holder target;
    auto* node = static_cast<Node*>(in.readItem("n", &target));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->references[0], nullptr);
    EXPECT_EQ(node->child, nullptr); // the values after the reference were read in step
    // Without this the adapter would answer the node it has already read, and the next scheme
    // would not be put to the test.
    in.clearReadItems();
    in.setItemSharingScheme(SerializeInputAdapter::kShareByName);
    auto* again = static_cast<Node*>(in.readItem("n", &target));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, node);
    EXPECT_EQ(again->references[0], target.find("l"));

    World apart; // so that the node is not shared with the file above
    Memory unnamed(handMadeFile(false, 0x1503, false));
    BinarySerializeInputAdapter unnamedIn(&unnamed.input, &apart.serializer);
    unnamedIn.setItemSharingScheme(SerializeInputAdapter::kShareByName);
    Holder unnamedTarget;
    auto* third = static_cast<Node*>(unnamedIn.readItem("n", &unnamedTarget));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->references[0], nullptr); // a reference without a name

    // By identifier alone, the same unnamed reference finds the leaf.
    World byIdentifier;
    Memory identified(handMadeFile(false, 0x1503, false));
    BinarySerializeInputAdapter identifiedIn(&identified.input, &byIdentifier.serializer);
    identifiedIn.setItemSharingScheme(SerializeInputAdapter::kShareByIdentifier);
    Holder identifiedTarget;
    auto* fourth = static_cast<Node*>(identifiedIn.readItem("n", &identifiedTarget));
    ASSERT_NE(fourth, nullptr);
    ASSERT_NE(fourth->references[0], nullptr);
    EXPECT_EQ(fourth->references[0], identifiedTarget.find("l"));
}

TEST(BinarySerializeInputAdapter, WithoutAnEngineNothingIsMade)
{
    SerializeModule alone;
    Memory memory(handMadeFile(false));
    BinarySerializeInputAdapter in(&memory.input, &alone);
    // Covers both reads below: the first message is for the module that is in no engine, the
    // second for the adapter that was given no module.
    ExpectedErrors expected({"The serialize module has to be inserted into the Kivro engine before use!",
        "requires you to specify a serialize module"});
    EXPECT_EQ(in.readItem("n", nullptr), nullptr);
    Memory again(handMadeFile(false));
    BinarySerializeInputAdapter noModule(&again.input, nullptr);
    EXPECT_EQ(noModule.readItem("n", nullptr), nullptr);
}

TEST(BinarySerializeInputAdapter, AnInlineItemThatCannotBeMadeFailsTheItemAroundIt)
{
    Node node(3);
    node.child = new Node(4);
    const Bytes file = written([&](BinarySerializeOutputAdapter& out) { out.writeItem(&node, true, String("n")); });
    Bytes damaged = file;
    // The inline child's class id follows the item's two bytes, the value, the real and the count.
    const std::size_t classAt = 14 + 2 + 4 + 4 + 4;
    ASSERT_EQ(wordAt(damaged, classAt), ClassId::kNode);
    // kNode is 0x15F91 and kStranger 0x15F96, so replacing the lowest of the four bytes turns one
    // class id into the other.
    damaged[classAt + 3] = static_cast<unsigned char>(ClassId::kStranger);
    World world;
    Memory memory(damaged);
    BinarySerializeInputAdapter in(&memory.input, &world.serializer);
    Holder target;
    ExpectedErrors expected("an inline item of a class that cannot be made");
    EXPECT_EQ(in.readItem("n", &target), nullptr);
    EXPECT_TRUE(in.hasFailed());
    EXPECT_TRUE(target.getItems().isEmpty());
}

TEST(BinarySerializeInputAdapter, ALongChainOfReferencesReadsWithABoundedStack)
{
    constexpr int kLength = 20000;
    // Sized at once and not grown later, because the nodes point at each other by address and a
    // reallocation would leave those pointers dangling.
    std::vector<Node> chain(kLength);
    for (int i = 0; i < kLength; ++i) {
        chain[i].value = i;
        if (i + 1 < kLength)
            chain[i].references = {&chain[i + 1]};
    }
    const Bytes file
        = written([&](BinarySerializeOutputAdapter& out) { out.writeItem(&chain[0], true, String("head")); });
    World world;
    Memory memory(file);
    BinarySerializeInputAdapter in(&memory.input, &world.serializer);
    Holder target;
    auto* node = static_cast<Node*>(in.readItem("head", &target));
    int length = 0;
    // Values rise with the position in the chain, so this checks the order as well as the length.
    // The last node has no references, which ends the walk.
    for (; node; node = node->references.empty() ? nullptr : static_cast<Node*>(node->references[0]))
        EXPECT_EQ(node->value, length++);
    EXPECT_EQ(length, kLength);
    EXPECT_EQ(target.getItems().getSize(), unsigned(kLength));
}

TEST(BinarySerializeInputAdapter, EveryTruncationAndMutationGivesAnErrorOrASoundResult)
{
    Leaf shared("shared");
    Node a(1, 2.0f), b(2);
    a.references = {&shared, &b, nullptr};
    b.references = {&a};
    b.child = new Leaf("inline");
    Slab* slab = Slab::withBlocks(3);
    Link link;
    link.element = slab->getElements().get(2);
    Holder scene;
    scene.insertNamedItem(&a, "a");
    scene.insertNamedItem(slab, "slab");
    scene.insertNamedItem(&link, "link");
    const Bytes file = written([&](BinarySerializeOutputAdapter& out) { out.writeAllItems(&scene, true); });
    // a and link live on the stack and must not be deleted by the scene. The slab came from new,
    // so it stays for the scene to delete.
    scene.remove(&a);
    scene.remove(&link);

    World world;
    // All inputs go through one world, while the adapter and the target end with each call.
    // Anything the module wrongly remembered of a deleted item could therefore show up in a later
    // round.
    auto readAll = [&](const Bytes& bytes) {
        Memory memory(bytes);
        BinarySerializeInputAdapter in(&memory.input, &world.serializer);
        Holder target;
        in.readAllItems(&target);
        // Whatever was read is whole: the link's element belongs to a slab that was read.
        for (Item* item : target.getItems()) {
            // A null element is accepted, since damage may cost a link its element; one that it
            // does have must belong to an entity in the target.
            Element* element = item->getClassID() == ClassId::kLink ? static_cast<Link*>(item)->element : nullptr;
            if (element) {
                EXPECT_TRUE(target.contains(element->getBoundedEntity()));
            }
        }
        errors().lines.clear(); // damage may be reported in any words
        return target.getItems().getSize();
    };
    // The undamaged file comes first, to show that everything is read when nothing is wrong. The
    // slab's blocks and the inline leaf are parts of other items and not counted.
    EXPECT_EQ(readAll(file), 5u); // a, slab, link, shared, b
    // Runs from no bytes at all to one byte short of the whole file. The counts are ignored: each
    // read has to end, and the check inside readAll has to hold.
    for (std::size_t length = 0; length < file.size(); ++length)
        readAll(Bytes(file.begin(), file.begin() + long(length)));
    // A fixed seed gives the same mutations on each run, so a failing round can be repeated.
    std::mt19937 random(20261228);
    for (int round = 0; round < 3000; ++round) {
        Bytes mutated = file;
        // One to four changes. They may hit the same byte, so a round can now and then undo its
        // own change.
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % mutated.size();
            // Flip a bit, or put a byte that makes counts and lengths large.
            mutated[at] = random() % 2 ? static_cast<unsigned char>(mutated[at] ^ (1u << (random() % 8))) : 0xFF;
        }
        readAll(mutated);
    }
}
