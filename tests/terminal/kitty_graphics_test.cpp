/*
 * Checks the kitty graphics protocol from the parsing of control keys to the messages and replies
 * a command causes. Most tests send command bodies through the Kitty fixture, which runs them
 * against one terminal and one image state, then read the replies, the messages or that state. A
 * picture has to be transmitted before it can be put or deleted, so many tests begin with a
 * transmit command. Chunked transmissions stay open in kitty_transfer between sends, and a fresh
 * Kitty starts with none.
 */
#include "terminal/graphics/kitty.hpp"

#include <gtest/gtest.h>

#include "codec/base64.hpp"
#include "image_test_support.hpp"

namespace zelta::terminal::graphics {
namespace {

using codec::base64_encode;
using test::gif_of_size;
using test::TermFixture;

// On cells of 10 × 20 pixels this picture covers 4 columns and 1 row, which the expected sizes
// below build on.
const std::string gif_40x20 = base64_encode(gif_of_size(40, 20));

TEST(KittyParse, ControlKeys) {
  struct Case {
    const char* control;
    KittyCommand expected;
  };
  // Starts from a default command and changes only the named fields, so each row also checks that
  // every other field kept its default.
  auto with = [](auto set) {
    KittyCommand c;
    set(c);
    return c;
  };
  // A number that is negative, empty, hex, followed by letters or too large leaves the field
  // alone: 4294967295 fits in 32 bits, 4294967296 does not. The medium and compression keys go by
  // their first letter, so file is f and zlib counts as z while gz does not. An empty action gives
  // 0, not the default. A repeated key takes the last value, and keys that are unknown or longer
  // than one letter are skipped.
  const Case cases[] = {
      {"", {}},
      {"a=T,f=100,i=7", with([](KittyCommand& c) { c.action = 'T', c.format = 100, c.image_id = 7; })},
      {"i=+12,I=4294967295,p=4294967296", with([](KittyCommand& c) { c.image_id = 12, c.image_number = 4294967295u; })},
      {"i=-1,s=,v=+,q=1x,w=0x10", {}},
      {"a=,t=file,o=zlib,d=I", with([](KittyCommand& c) { c.action = 0, c.medium = 'f', c.compressed = true, c.delete_what = 'I'; })},
      {"o=gz,m=2,C=1,U=1", with([](KittyCommand& c) { c.keep_cursor = true, c.virtual_placement = true; })},
      {"m=1,i=3,i=4,x,=5,ab=2,z=9", with([](KittyCommand& c) { c.more = true, c.image_id = 4; })},
      {"x=1,y=2,w=3,h=4,X=5,Y=6,c=7,r=8,s=9,v=10", with([](KittyCommand& c) {
         // Each key has a different value, so two swapped fields would show. Case matters: x and y
         // place the source rectangle, X and Y the offset.
         c.x = 1, c.y = 2, c.w = 3, c.h = 4, c.offset_x = 5, c.offset_y = 6, c.columns = 7, c.rows = 8, c.width = 9,
         c.height = 10;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(parse_kitty_command(c.control), c.expected);
  }
}

// Bodies are handed over without their escape framing, as control keys, a semicolon and the
// payload. Replies and messages pile up over several sends until a test takes or clears them.
struct Kitty : TermFixture {
  void send(std::string_view body) { handle_kitty_command(body, term, images, messages, replies); }
  // Leaves the string empty, so the next check sees only what was sent after this one.
  std::string take_replies() { return std::exchange(replies, {}); }
};

TEST(KittyReplies, RepliesByCommandAndQuietLevel) {
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  };
  const std::string rgb_2x2 = base64_encode(std::string(12, '\x10'));
  const Case cases[] = {
      {"TransmitAndDisplay", "a=T,f=100,i=7;" + gif_40x20, "\x1b_Gi=7;OK\x1b\\"},
      {"QuietOneWithholdsOk", "a=T,f=100,i=7,q=1;" + gif_40x20, ""},
      {"QuietOneKeepsErrors", "a=T,f=100,i=7,q=1;a b", "\x1b_Gi=7;EINVAL:bad base64\x1b\\"},
      {"QuietTwoWithholdsErrors", "a=T,f=100,i=7,q=2;a b", ""},
      {"NoIdNoReply", "a=T,f=100;" + gif_40x20, ""},
      {"UnsupportedAction", "a=x,i=1", "\x1b_Gi=1;EINVAL:unsupported action\x1b\\"},
      {"EmptyAction", "a=,i=1", "\x1b_Gi=1;EINVAL:unsupported action\x1b\\"},
      {"BothIds", "a=t,i=1,I=2;" + gif_40x20, "\x1b_Gi=1,I=2;EINVAL:both i and I given\x1b\\"},
      {"FileMedium", "a=t,t=f,i=1;" + base64_encode("/tmp/x.png"),
       "\x1b_Gi=1;EINVAL:only direct transmission is supported\x1b\\"},
      {"RawTooWide", "a=T,f=32,s=10001,v=1,i=1;", "\x1b_Gi=1;EINVAL:bad image size\x1b\\"},
      {"RawOverTheArea", "a=T,f=32,s=8001,v=8000,i=1;", "\x1b_Gi=1;EINVAL:bad image size\x1b\\"},
      {"RawShort", "a=T,f=24,s=2,v=2,i=1;" + base64_encode(std::string(11, 'x')),
       "\x1b_Gi=1;ENODATA:not enough pixel data\x1b\\"},
      {"RawShortCompressedNotTestedHere", "a=t,f=24,s=2,v=2,o=z,i=1;" + base64_encode(std::string(11, 'x')),
       "\x1b_Gi=1;OK\x1b\\"},
      {"RawEnough", "a=t,f=24,s=2,v=2,i=1;" + rgb_2x2, "\x1b_Gi=1;OK\x1b\\"},
      {"NotAPicture", "a=t,f=100,i=1;" + base64_encode("II*\0 a tiff"),
       "\x1b_Gi=1;EBADPNG:not an image this terminal reads\x1b\\"},
      {"UnknownFormat", "a=t,f=99,i=1;" + gif_40x20, "\x1b_Gi=1;EINVAL:unknown format\x1b\\"},
      {"QueryPasses", "a=q,f=100,i=9;" + gif_40x20, "\x1b_Gi=9;OK\x1b\\"},
      {"PutUnknown", "a=p,i=77", "\x1b_Gi=77;ENOENT:no such image\x1b\\"},
      {"PlacementIdInTheReply", "a=p,i=77,p=3", "\x1b_Gi=77,p=3;ENOENT:no such image\x1b\\"},
      {"DeleteRepliesNothing", "a=d,d=z,i=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kitty k;
    k.send(c.body);
    EXPECT_EQ(k.take_replies(), c.reply);
  }
}

// Even an unsupported action, which would otherwise be answered with an error, stays silent.
TEST(KittyReplies, WithImagesOffNothingIsCarriedOutOrReplied) {
  Kitty k;
  k.images.images_enabled = false;
  k.send("a=T,f=100,i=7;" + gif_40x20);
  k.send("a=x,i=1");
  EXPECT_EQ(k.take_replies(), "");
  EXPECT_TRUE(k.messages.empty());
}

// The payload is empty, so the command still fails, but with the error for missing data, which is
// reached only after the size was accepted.
TEST(KittyReplies, The8000By8000RawSizePassesTheSizeCheck) {
  Kitty k;
  k.send("a=T,f=32,s=8000,v=8000,i=1;");
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=1;ENODATA:not enough pixel data\x1b\\");
}

TEST(KittyTransmit, AnEncodedPictureIsRegisteredAndPlacedOverItsCells) {
  Kitty k;
  k.send("a=T,f=100,i=7;" + gif_40x20);
  const auto added = k.all<ImageAdded>();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].id, 7u);
  EXPECT_EQ(added[0].width, 40u);
  EXPECT_EQ(added[0].height, 20u);
  EXPECT_EQ(added[0].bytes, gif_of_size(40, 20));
  EXPECT_EQ(added[0].source, (codec::ImageSource{codec::ImageSource::Kind::Encoded, false, false}));
  const auto placed = k.all<Placed>();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].record.columns, 4u);
  EXPECT_EQ(placed[0].record.rows, 1u);
  EXPECT_EQ(placed[0].record.size_mode, ImagePlacement::SizeMode::PixelSize);
  EXPECT_EQ(placed[0].record.width, 40.0f);
  // The cursor stays on the picture's last row, here its only one, in the column after its 4
  // cells.
  EXPECT_EQ(k.term.cursor(), (vt::Point{0, 4}));
  EXPECT_EQ(line_image_cells(k.term, 0)[3].id, 7u);
}

TEST(KittyTransmit, AnImageNumberGetsAnInternalIdThatPutsFindLater) {
  Kitty k;
  k.send("a=t,f=100,I=5;" + gif_40x20);
  // The reply names both the number the program chose and the id given to the picture, so the
  // program can use either from now on.
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=4294967295,I=5;OK\x1b\\");
  k.send("a=p,I=5");
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=4294967295,I=5;OK\x1b\\");
  ASSERT_EQ(k.all<Placed>().size(), 1u);
  EXPECT_EQ(k.all<Placed>()[0].id, 4'294'967'295u);
  // Forgotten (as the pane asks after evicting it): the number goes too.
  forget_images(k.images, {4'294'967'295u});
  k.send("a=p,I=5");
  // The number no longer leads to a picture, so the reply has 0 where the id was.
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=0,I=5;ENOENT:no such image\x1b\\");
}

TEST(KittyTransmit, ChunksAssembleUnderTheFirstChunksKeys) {
  const std::string file = gif_of_size(40, 20);
  // The cuts are at 9 and 21 bytes, both multiples of three, so no chunk but the last can end in
  // padding.
  const std::string a = base64_encode(file.substr(0, 9)), b = base64_encode(file.substr(9, 12)),
                    c = base64_encode(file.substr(21));
  Kitty k;
  k.send("a=T,f=100,i=3,m=1;" + a);
  k.send("m=1;" + b);
  k.feed("hello");  // text between chunks is fine
  // The id and format given here are ignored because the first chunk set them. Were they used, the
  // picture would be read as raw RGB under id 99. Setting m to 0 ends the transmission and brings
  // the only reply.
  k.send("i=99,f=24,m=0;" + c);
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;OK\x1b\\");
  ASSERT_EQ(k.all<ImageAdded>().size(), 1u);
  EXPECT_EQ(k.all<ImageAdded>()[0].id, 3u);
  EXPECT_EQ(k.all<ImageAdded>()[0].bytes, file);
  EXPECT_FALSE(k.images.kitty_transfer);
}

// The error is reported under the first chunk's id, although the bad chunk carries none. The open
// transmission goes with it, so later chunks cannot be joined to half a file.
TEST(KittyTransmit, AnErrorInAChunkDropsTheTransmission) {
  Kitty k;
  k.send("a=t,f=100,i=3,m=1;" + gif_40x20.substr(0, 8));
  k.send("m=1;#bad#");
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;EINVAL:bad base64\x1b\\");
  EXPECT_FALSE(k.images.kitty_transfer);
  // The next chunk starts a transmission of its own.
  k.send("m=0;" + gif_40x20.substr(8));
  // This new transmission has no id, so its failure gets no reply. Its data starts in the middle
  // of the file and is not recognised as a picture.
  EXPECT_EQ(k.take_replies(), "");
  EXPECT_TRUE(k.all<ImageAdded>().empty());
}

// The cap counts decoded bytes: 4 × 16 MiB = 64 MiB is accepted and one byte more is refused. A
// chunk of 16,777,216 bytes is one over a multiple of three, so these chunks end in base64
// padding, which is allowed while more chunks follow.
TEST(KittyTransmit, TheDecodedDataOfATransmissionIsCapped) {
  Kitty k;
  const std::string chunk = base64_encode(std::string(16 << 20, 'x'));  // 16 MiB decoded
  for (int i = 0; i < 4; ++i) k.send("a=t,f=100,i=3,m=1;" + chunk);  // exactly the cap
  EXPECT_EQ(k.take_replies(), "");
  ASSERT_TRUE(k.images.kitty_transfer);
  k.send("m=1;" + base64_encode("x"));
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;EFBIG:image too large\x1b\\");
  EXPECT_FALSE(k.images.kitty_transfer);
}

TEST(KittyTransmit, ARefusedBudgetRepliesEnomem) {
  Kitty k;
  // The budget starts out full, so a valid picture is refused for that reason alone. An id is
  // given so that the refusal can be answered.
  k.images.pending->store(max_pending_decode_bytes);
  k.send("a=T,f=100,i=3;" + gif_40x20);
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;ENOMEM:too many images waiting to be decoded\x1b\\");
  EXPECT_TRUE(k.messages.empty());
}

TEST(KittyTransmit, ARefusedTransmitLeavesNoImageNumber) {
  // The number used to be mapped before the budget refused the picture, so
  // a program could grow the map without bound while the budget was full.
  Kitty k;
  k.images.pending->store(max_pending_decode_bytes);
  for (int n = 1; n <= 3; ++n) k.send("a=t,f=100,I=" + std::to_string(n) + ";" + gif_40x20);
  EXPECT_TRUE(k.images.numbers.empty());
  const std::string replies = k.take_replies();
  std::size_t refused = 0;
  // Counts the refusals by searching on from one past the last hit, since all three replies stand
  // in one string.
  for (std::size_t at = replies.find("ENOMEM"); at != std::string::npos; at = replies.find("ENOMEM", at + 1)) ++refused;
  EXPECT_EQ(refused, 3u);
  k.send("a=p,I=1");
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=0,I=1;ENOENT:no such image\x1b\\");
}

// The compressed data does not begin with a GIF signature, so an OK shows that the picture was
// recognised from its inflated bytes.
TEST(KittyTransmit, ACompressedFileIsProbedAfterInflation) {
  const std::string z = test::zlib_stored(gif_of_size(40, 20));
  Kitty k;
  k.send("a=t,f=100,o=z,i=3;" + base64_encode(z));
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;OK\x1b\\");
  ASSERT_EQ(k.all<ImageAdded>().size(), 1u);
  EXPECT_EQ(k.all<ImageAdded>()[0].bytes, z);  // kept compressed for the decoder
  EXPECT_TRUE(k.all<ImageAdded>()[0].source.compressed);
}

// With one of c and r given, the other side follows the picture's ratio: 8 columns are 80 pixels,
// so the height is 40, or 2 rows. An offset takes cells but does not scale: 40 + 5 = 45 pixels
// need 5 columns. A source rectangle is cut at the edge: x=30 with w=50 leaves 40 - 30 = 10
// pixels.
TEST(KittyPut, SizesAndSourceRectangles) {
  struct Case {
    const char* name;
    std::string keys;
    std::uint32_t columns, rows;
    float width, height;
    bool cropped;
  };
  // A 40 × 20 picture on cells of 10 × 20.
  const Case cases[] = {
      {"OwnSize", "", 4, 1, 40, 20, false},
      {"ColumnsAndRows", ",c=6,r=3", 6, 3, 60, 60, false},
      {"OnlyColumns", ",c=8", 8, 2, 80, 40, false},
      {"OnlyRows", ",r=2", 8, 2, 80, 40, false},
      {"OffsetAddsToTheCells", ",X=5,Y=5", 5, 2, 40, 20, false},
      {"SourceRectangle", ",x=10,y=5,w=20,h=10", 2, 1, 20, 10, true},
      {"WidthPastTheEdgeIsToTheEdge", ",x=30,w=50", 1, 1, 10, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kitty k;
    k.send("a=t,f=100,i=3;" + gif_40x20);
    k.send("a=p,i=3" + c.keys);
    const auto placed = k.all<Placed>();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].record.columns, c.columns);
    EXPECT_EQ(placed[0].record.rows, c.rows);
    EXPECT_EQ(placed[0].record.width, c.width);
    EXPECT_EQ(placed[0].record.height, c.height);
    EXPECT_EQ(placed[0].record.cropped, c.cropped);
  }
  Kitty k;
  k.send("a=t,f=100,i=3;" + base64_encode(gif_of_size(8, 8)));
  k.take_replies();
  // The picture is 8 pixels wide, so a rectangle starting at column 10 has nothing left in it.
  k.send("a=p,i=3,x=10");
  EXPECT_EQ(k.take_replies(), "\x1b_Gi=3;EINVAL:empty source rectangle\x1b\\");
}

TEST(KittyPut, KeepCursorLeavesTheCursorWhereItWas) {
  Kitty k;
  k.send("a=t,f=100,i=3;" + gif_40x20);
  // The escape sequence counts from 1, so row 3, column 5 is the point {2, 4}.
  k.feed("\x1b[3;5H");
  k.send("a=p,i=3,C=1");
  EXPECT_EQ(k.term.cursor(), (vt::Point{2, 4}));
  EXPECT_EQ(line_image_cells(k.term, 2)[4].id, 3u);
}

// A virtual placement only reserves a box of cells, 100 / 10 = 10 columns and 50 / 20 = 2.5, so 3
// rows. Its pixel width is 0, the cursor does not move and no cell is written.
TEST(KittyPut, AVirtualPlacementWritesNothingAndUsesTheClientsPlacementId) {
  Kitty k;
  k.send("a=t,f=100,i=3;" + base64_encode(gif_of_size(100, 50)));
  k.send("a=p,U=1,i=3,p=2");
  const auto placed = k.all<Placed>();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].placement, 2u);
  EXPECT_EQ(placed[0].record.columns, 10u);
  EXPECT_EQ(placed[0].record.rows, 3u);
  EXPECT_EQ(placed[0].record.size_mode, ImagePlacement::SizeMode::CellBox);
  EXPECT_EQ(placed[0].record.width, 0.0f);
  EXPECT_EQ(k.term.cursor(), (vt::Point{0, 0}));
  EXPECT_EQ(line_image_cells(k.term, 0)[0].which, ImageCell::Which::NotImage);
  // A real placement under that client id is replaced by a new virtual one.
  k.send("a=p,i=3,p=2");
  // A real placement gets a number of its own, not the client's 2, so it is read from the message
  // to check that exactly this one is deleted below.
  const std::uint32_t number = k.all<Placed>()[1].placement;
  k.send("a=p,U=1,i=3,p=2");
  EXPECT_EQ(k.all<PlacementDeleted>().back(), (PlacementDeleted{3, PlacementDeleted::Which::One, number}));
  EXPECT_EQ(k.images.images[3].placements, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 2}}));
}

TEST(KittyPut, VirtualPlacementsCountTowardsThePlacementCap) {
  // Virtual placements were appended without being counted, so distinct
  // placement ids grew the list without bound and the store's own count
  // then evicted the program's other pictures.
  Kitty k;
  k.send("a=t,f=100,i=3;" + gif_40x20);
  // One more than the cap, each with its own id, so the last one pushes out placement 1, the
  // oldest.
  for (std::size_t p = 1; p <= max_pane_placements + 1; ++p) k.send("a=p,U=1,i=3,p=" + std::to_string(p));
  EXPECT_EQ(k.images.images[3].placements.size(), max_pane_placements);
  EXPECT_EQ(k.all<PlacementDeleted>(), (std::vector<PlacementDeleted>{{3, PlacementDeleted::Which::One, 1}}));
  EXPECT_EQ(k.images.placement_order.size(), max_pane_placements);
  // The oldest goes before the new one reaches the window, which would
  // otherwise hold one over the cap and drop whole pictures.
  ASSERT_GE(k.messages.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<PlacementDeleted>(k.messages[k.messages.size() - 2]));
  EXPECT_TRUE(std::holds_alternative<Placed>(k.messages.back()));
}

// A deleted virtual placement's entry stayed in the order; placed again
// with the same number, the live placement was later counted out by it
// while newer ones stayed.
TEST(KittyPut, AVirtualPlacementDeletedAndPlacedAgainIsCountedOnce) {
  Kitty k;
  k.send("a=t,f=100,i=3;" + gif_40x20);
  k.send("a=p,U=1,i=3,p=1");
  k.send("a=d,d=i,i=3,p=1");
  k.send("a=p,U=1,i=3,p=1");
  // Together with placement 1 this reaches the cap exactly. If the deleted entry were still
  // counted, the last of these would push a live placement out.
  for (std::size_t p = 2; p <= max_pane_placements; ++p) k.send("a=p,U=1,i=3,p=" + std::to_string(p));
  EXPECT_EQ(k.images.images[3].placements.size(), max_pane_placements);
  EXPECT_EQ(k.all<PlacementDeleted>().size(), 1u) << "only the explicit delete";
}

TEST(KittyPut, AVirtualPlacementSentAgainKeepsItsPlace) {
  // A program behind a multiplexer sends its placement again on each redraw:
  // counting each as new would push the placement out by its own copies.
  Kitty k;
  k.send("a=t,f=100,i=3;" + gif_40x20);
  // Runs one time more than the cap allows, but under a single id, so it stays one entry and
  // nothing is pushed out.
  for (std::size_t i = 0; i <= max_pane_placements; ++i) k.send("a=p,U=1,i=3,p=1");
  EXPECT_TRUE(k.all<PlacementDeleted>().empty());
  EXPECT_EQ(k.images.images[3].placements, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}));
}

// Lower-case letters delete placements and upper-case ones also forget the image. The placement
// made under client id 9 has the number 16,777,215, which the messages carry. An unknown client id
// such as 4 is passed on as a number and leaves the list as it was. The rows for the whole screen
// and for the cursor name the placement they find, whereas deleting by image alone sends one
// message for all.
TEST(KittyDelete, TargetsAndForgetting) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<PlacementDeleted> deleted;
    bool forgotten;
    bool emptied = true;  // the image's placement list afterwards
  };
  using W = PlacementDeleted::Which;
  const Case cases[] = {
      {"ByIdAllPlacements", "a=d,d=i,i=3", {{3, W::All, 0}}, false},
      {"ByIdUpperCaseForgets", "a=d,d=I,i=3", {{3, W::All, 0}}, true},
      {"ByIdAndClientPlacement", "a=d,d=i,i=3,p=9", {{3, W::One, 16'777'215u}}, false},
      {"UnknownClientPlacementIsTakenAsANumber", "a=d,d=i,i=3,p=4", {{3, W::One, 4}}, false, false},
      {"UnknownImageNoTarget", "a=d,d=i,i=4", {}, false, false},
      {"ByNumber", "a=d,d=N,I=8", {{3, W::All, 0}}, true},
      {"AllOnScreen", "a=d,d=a", {{3, W::One, 16'777'215u}}, false},
      {"UnderTheCursor", "a=d,d=c", {{3, W::One, 16'777'215u}}, false},
      {"UnknownLetter", "a=d,d=z", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kitty k;
    k.send("a=t,f=100,i=3;" + gif_40x20);
    // Written straight into the map, so the ByNumber row can find image 3 under a number it was
    // not transmitted with.
    k.images.numbers[8] = 3;
    // C=1 leaves the cursor on the picture's first cell, which the UnderTheCursor row depends on.
    k.send("a=p,i=3,p=9,C=1");
    // Drops the messages and replies of the setup, so the checks see only what the delete command
    // caused.
    k.messages.clear();
    k.take_replies();
    k.send(c.body);
    EXPECT_EQ(k.take_replies(), "");
    EXPECT_EQ(k.all<PlacementDeleted>(), c.deleted);
    EXPECT_EQ(!k.all<ImageRemoved>().empty(), c.forgotten);
    EXPECT_EQ(!k.images.images.contains(3), c.forgotten);
    // The list can be looked at only while the image is still there. A forgotten image has no
    // entry left to index.
    if (!c.forgotten) {
      EXPECT_EQ(k.images.images[3].placements.empty(), c.emptied);
    }
  }
}

}  // namespace
}  // namespace zelta::terminal::graphics
