/*
 * Helpers that set up the memory-card screens' tests: McCommand lists and a row table written at
 * fixed guest addresses, card text, icon and layout files built for a test archive, and port-0 pad
 * input. CardSide swaps the guest window-manager and options words for blocks of its own and puts
 * them back when it goes. CardCollaborators installs a sound table that only records effects,
 * through the file-level pointer g_fake, and reads windows and sprite groups back out of guest
 * memory. PutCardSave drives a bare card screen through a write list from start to end.
 */
#include "support/card_kit.h"

#include <cstring>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "support/le_bytes.h"
#include "support/ui_builders.h"

namespace qmr::test {

namespace {

// Set by the CardCollaborators constructor and cleared by its destructor; Sound dereferences it,
// so the recorder table may be installed only while one exists.
CardCollaborators* g_fake = nullptr;

void Sound(std::int32_t id, GuestAddr, std::int32_t) { g_fake->sounds.push_back(id); }
// The sound manager, but sound effects are only recorded.
const SoundCalls kSoundRecorder = [] {
  SoundCalls c = Sound_BuiltCalls();
  c.play_se = &Sound;
  return c;
}();

std::u16string ItemText(GuestAddr item) { return McText_Read(TextItem_ShownText(item), 1024); }

}  // namespace

// Each record takes 8 bytes. Two commands written at `at` fill at..at+15, and the end mark goes at
// at+16..at+23.
GuestAddr WriteCardList(GuestAddr at, std::initializer_list<std::pair<std::int32_t, std::int32_t>> commands) {
  GuestAddr p = at;
  for (auto [mode, arg] : commands) {
    Guest_WriteI32(p, mode);
    Guest_WriteI32(p + 4, arg);
    p += 8;
  }
  Guest_WriteI32(p, 22);
  Guest_WriteI32(p + 4, 0);
  return at;
}

void WriteCardScreenLists() {
  // Choices carry their two rows (texts 1 and 2), as the game's do.
  WriteCardList(0x2da900, {{6, 0}});               // wait
  WriteCardList(0x2da920, {{0, 0}, {1, 0}, {4, 0}});  // the card test, then the read
  WriteCardList(0x2da970, {{2, 0}});               // room for a save?
  WriteCardList(0x2da980, {{16, 1}, {17, 2}, {12, 0}});
  WriteCardList(0x2da9d0, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daa20, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daa80, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daab0, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daae0, {{14, 0}, {15, 0}, {16, 1}, {17, 2}, {11, 0}});  // slot message and its question
  WriteCardList(0x2dab10, {{16, 1}, {17, 2}, {13, 0}});
  // The final question's rows run on into the next list's choice.
  WriteCardList(0x2dab50, {{11, 0}});
  // These two records sit just before the list at 0x2dab50, so 0x2dab40 reads as one list: {16,1},
  // {17,2}, {11,0}, then the end mark.
  for (auto [at, arg] : {std::pair<GuestAddr, std::int32_t>{0x2dab40, 1}, {0x2dab48, 2}}) {
    Guest_WriteI32(at, at == 0x2dab40 ? 16 : 17);
    Guest_WriteI32(at + 4, arg);
  }
  WriteCardList(0x2dab90, {{0, 0}, {3, 0}});       // write the whole save
  WriteCardList(0x2dabc0, {{0, 0}, {3, 0}});
  WriteCardList(0x2dac80, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2dacb0, {{6, 0}});
  WriteCardList(0x2dacd0, {{14, 0}, {15, 0}, {9, 0}});  // error message
  WriteCardList(0x2dacf0, {{14, 0}, {15, 0}, {8, 0}});  // notice
  WriteCardList(0x2dad10, {{0, 0}, {5, 0}});       // rewrite one slot
}

void WriteLoadScreenLists() {
  // The card lists come first. The load screen's lists are then written over them, so 0x2da900
  // ends up holding {8,0} rather than {6,0}.
  WriteCardScreenLists();
  WriteCardList(0x2da860, {{20, 0}});  // go on without the card?
  WriteCardList(0x2da880, {{20, 0}});  // create a save?
  WriteCardList(0x2da8b0, {{20, 0}});  // prepare the card?
  WriteCardList(0x2da8d0, {{20, 0}});  // yes or no
  WriteCardList(0x2da8e0, {{20, 0}});  // the slot list
  WriteCardList(0x2da8f0, {{20, 0}});  // the menu
  WriteCardList(0x2da900, {{8, 0}});   // a notice waits
  WriteCardList(0x2da950, {{0, 0}, {4, 0}});
  WriteCardList(0x2dac20, {{0, 0}, {3, 0}});
  WriteCardList(0x2dac50, {{0, 0}, {3, 0}});
  WriteCardList(0x2dad30, {{0, 0}, {5, 0}});
  WriteCardList(0x2dad50, {{0, 0}, {5, 0}});
  // Row i is a 28-byte record at 0x2da6a0 + 28*i. For i = 2 that is 0x2da6d8, with text 22 and the
  // two coordinates 140 and 120.
  for (std::int32_t i = 0; i < 15; ++i) {
    const GuestAddr e = 0x2da6a0 + 28 * static_cast<GuestAddr>(i);
    Guest_WriteI32(e, 0);
    Guest_WriteI32(e + 4, 0);
    Guest_WriteI32(e + 8, 20 + i);
    Guest_WriteU32(e + 12, 0x80808080);
    Guest_WriteI32(e + 16, 100 + 20 * i);
    Guest_WriteI32(e + 20, 100 + 10 * i);
    Guest_WriteU32(e + 24, i < 3 ? 0x010001 : 0);
  }
  // The -999 word right after the 15 records, at offset 420, ends the table.
  Guest_WriteI32(0x2da6a0 + 28 * 15, -999);
}

std::string LoadScreenLayout() {
  std::vector<LayoutElement> elements;
  // Ids 0 through 18 give 19 identical rectangles.
  for (std::int32_t id = 0; id <= 18; ++id) elements.push_back(LayoutRect(2, id, 0, -4, 4, 4, -4));
  const std::vector<std::uint8_t> bytes = BuildLayout(elements, {});
  return std::string(bytes.begin(), bytes.end());
}

std::string CardMessageFile(const std::vector<std::u16string>& texts) {
  std::string out;
  for (const std::u16string& t : texts) {
    AppendText16(out, t);
    // The two zero bytes form the single zero UTF-16 unit that ends each text.
    out.append(2, '\0');
  }
  return out;
}

std::string LoadScreenLayoutTable() {
  // Nine placeholder entries fill ids 0..8, so the load screen's pair lands at index 9.
  std::vector<std::pair<std::string, std::string>> table(9, {"ui/none.lay", "ui/none.bpm"});
  table.emplace_back("ui/load.lay", "ui/load.bpm");
  const std::vector<std::uint8_t> bytes = BuildLayoutTable(table);
  return std::string(bytes.begin(), bytes.end());
}

std::int32_t PutCardSave(const std::uint8_t* image) {
  const GuestAddr screen = Guest_Addr(Guest_Alloc(kMode0Size));
  if (screen == 0) return -1;
  McScreen_Init(screen);
  // The freshly built screen gets at most 4 frames to become idle before the image is copied into
  // it.
  for (int i = 0; i < 4 && Guest_ReadI32(screen + mc::kDriver) != mc::kDriverIdle; ++i) McScreen_Step(screen);
  std::memcpy(Guest_Ptr(screen + mc::kImage), image, kSaveImageSize);
  // The card test, then the whole save written; in spare guest memory.
  std::int32_t result = -1;
  // A list that cannot be started leaves the result at -1. Otherwise the screen is stepped at most
  // 200 frames while it runs, and the result is read only if it ended idle.
  if (McScreen_BeginList(screen, WriteCardList(0x3e0000, {{0, 0}, {3, 0}})) != 0) {
    for (int i = 0; i < 200 && Guest_ReadI32(screen + mc::kDriver) == mc::kDriverRunning; ++i) McScreen_Step(screen);
    if (Guest_ReadI32(screen + mc::kDriver) == mc::kDriverIdle) result = Guest_ReadI32(screen + mc::kListResult);
  }
  McScreen_Dtor(screen, 1);
  return result;
}

std::string CardIconFile(std::uint32_t size) {
  std::string icon(size, '\0');
  // Bytes repeat a pattern truncated to char. For example, i = 40 gives 283, which is stored as
  // 27.
  for (std::uint32_t i = 0; i < size; ++i) icon[i] = static_cast<char>(i * 7 + 3);
  return icon;
}

std::vector<std::u16string> NumberedCardTexts() {
  std::vector<std::u16string> texts;
  for (int n = 0; n < 90; ++n) {
    const std::string t = std::string("T").append(std::to_string(n));  // not "T" + ...: false -Wrestrict at -O3
    texts.emplace_back(t.begin(), t.end());
  }
  return texts;
}

std::string AddCardFiles(ArchiveWriter& w, const std::vector<std::u16string>* texts, std::uint32_t icon_size) {
  if (texts != nullptr) w.Add("Us/mcard/message.dat", CardMessageFile(*texts));
  const std::string icon = CardIconFile(icon_size);
  // The icon string is still built and returned when size is 0; it is simply empty and not added.
  if (icon_size != 0) w.Add("Us/mcard/icon1.ico", icon);
  return icon;
}

CardSide::CardSide()
    : flags_(MemCard_GetFlags(0)),
      kept_manager_(Guest_ReadU32(kGuestWindowManagerWord)),
      kept_options_(Guest_ReadU32(kGuestOptionsWord)) {
  // QMR_CARD points the card library at the empty temporary folder, and QMR_NEW_GAME is cleared
  // for the life of the object.
  env_.Set("QMR_CARD", card_.str()).Unset("QMR_NEW_GAME");
  WriteCardScreenLists();
  manager = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
  Guest_WriteU32(kGuestWindowManagerWord, manager);
  options = Guest_Addr(Guest_Alloc(256));
  Guest_WriteU32(kGuestOptionsWord, options);
}

CardSide::~CardSide() {
  // Each guest word is put back before the block it pointed at is freed, so the word never names
  // freed memory.
  Guest_WriteU32(kGuestOptionsWord, kept_options_);
  Guest_Free(Guest_Ptr(options));
  Window_CloseAll(manager);
  Guest_WriteU32(kGuestWindowManagerWord, kept_manager_);
  Guest_Free(Guest_Ptr(manager));
  MemCard_Drop();
  // Clearing every bit and then setting the saved value leaves exactly the flags that were there
  // before.
  MemCard_ClearFlags(0, ~0u);
  MemCard_SetFlags(0, flags_);
}

void CardSide::AddFiles(ArchiveWriter& w) {
  const std::vector<std::u16string> texts = NumberedCardTexts();
  AddCardFiles(w, &texts, 1500);
}

std::string CardSide::SaveFile() const { return ReadFile(card_ / "BAVRKQ-99017" / "BAVRKQ-99017"); }

void CardSide::LetWindowsGo() const {
  Window_CloseAll(Guest_ReadU32(kGuestWindowManagerWord));
  Window_CloseAll(manager);
}

void CardSide::KeepSaveScreenBuffers() const {
  const GuestAddr screen = SaveScreen_Init(Guest_Addr(Guest_Alloc(kSaveScreenSize)), 0);
  SaveScreen_Reset(screen);
  // The screen is updated until its phase leaves 0, at most 10 times. It is deleted before
  // LetWindowsGo releases the windows it opened.
  for (int i = 0; i < 10 && Guest_ReadI32(screen + mc::kPhase) == 0; ++i) SaveScreen_Update(screen);
  McScreen_Dtor(screen, 1);
  LetWindowsGo();
}

void CardSide::StepWindows() const { WindowManager_Update(Guest_ReadU32(kGuestWindowManagerWord)); }

// With no choice window the screen is taken to be at a message or wait, so Cross is pressed. A
// choice window that is not in state 1 gets nothing. Otherwise the cursor is moved one row per
// frame: cursor 2 with row 0 gives Up for two frames, then Cross.
CardSide::Buttons CardSide::Answer(GuestAddr screen, std::int32_t row) {
  constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000;
  const GuestAddr choice = Guest_ReadU32(screen + mc::kChoiceWindow);
  if (choice == 0) return {0, kMcConfirm};
  if (Guest_ReadI32(choice + window::kState) != 1) return {};
  const std::int32_t cursor = Guest_ReadI32(choice + window::kCursor);
  if (cursor > row) return {kUp, kUp};
  if (cursor < row) return {kDown, kDown};
  return {0, kMcConfirm};
}

void SetPad0(std::uint16_t held, std::uint16_t pressed, std::uint16_t stick_held, std::uint16_t stick_pressed) {
  const GuestAddr r = Pad_RecordAddr(0);
  Guest_WriteU16(r + pad_record::kHeld, held);
  Guest_WriteU16(r + pad_record::kPressed, pressed);
  Guest_WriteU16(r + pad_record::kStick, stick_held);
  Guest_WriteU16(r + pad_record::kStickPressed, stick_pressed);
}

CardCollaborators::CardCollaborators() {
  g_fake = this;
  // The real manager is installed in the guest word the screens read, and the sound recorder is
  // installed last.
  manager = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
  Guest_WriteU32(kGuestWindowManagerWord, manager);
  Sound_SetCalls(&kSoundRecorder);
}

CardCollaborators::~CardCollaborators() {
  // Sound calls are removed first, so no effect reaches Sound after g_fake is cleared. The manager
  // word is zeroed, not restored.
  Sound_SetCalls(nullptr);
  Window_CloseAll(manager);
  Guest_Free(Guest_Ptr(manager));
  Guest_WriteU32(kGuestWindowManagerWord, 0);
  g_fake = nullptr;
}

std::vector<CardCollaborators::Window> CardCollaborators::Opened() const {
  std::vector<Window> out;
  // The windows are walked in the manager's list order, from GList_First up to its end node.
  for (GuestAddr node = GList_First(manager); node != GList_End(manager); node = GList_NodeNext(node)) {
    const GuestAddr w = GList_NodeValue(node);
    Window r;
    r.handle = w;
    // Focus is read from bit 0 of the flags word being clear.
    r.focus = (Guest_ReadU32(w + window::kFlags) & 1) == 0;
    // Windows of kind 2 carry no caption item, so their caption is not read.
    r.has_caption = Guest_ReadI32(w + window::kKind) != 2;
    if (r.has_caption) r.caption = ItemText(w + window::kCaption);
    const GuestAddr rows_end = w + window::kRowList;
    // The row list is circular, with its head inside the window at kRowList. The next pointer is
    // at +4 and each row's text item is at +8.
    for (GuestAddr row = Guest_ReadU32(rows_end + 4); row != rows_end; row = Guest_ReadU32(row + 4))
      r.rows.push_back(ItemText(row + 8));
    r.x = Guest_ReadI32(w + window::kX);
    r.y = Guest_ReadI32(w + window::kY);
    r.cursor = Guest_ReadI32(w + window::kCursor);
    r.priority = Guest_ReadI32(w + window::kPriority);
    r.depth = Guest_ReadU32(w + window::kDepth);
    out.push_back(r);
  }
  return out;
}

std::vector<GuestAddr> CardCollaborators::Closed() const {
  std::vector<GuestAddr> out;
  // A window in state 2 is closing but still held by the manager.
  for (const Window& w : Opened())
    if (Guest_ReadI32(w.handle + window::kState) == 2) out.push_back(w.handle);
  return out;
}

std::optional<CardCollaborators::Window> CardCollaborators::Find(GuestAddr handle) const {
  for (const Window& w : Opened())
    if (w.handle == handle) return w;
  return std::nullopt;
}

void CardCollaborators::Choose(std::int32_t row) {
  chosen_ = row;
  Apply();
}

void CardCollaborators::Apply() const {
  // A negative row means no choice has been made. Only windows with rows and a state below 2 (not
  // closing) get the cursor.
  if (chosen_ < 0) return;
  for (const Window& w : Opened())
    if (!w.rows.empty() && Guest_ReadI32(w.handle + window::kState) < 2) Guest_WriteI32(w.handle + window::kCursor, chosen_);
}

std::set<std::int32_t> CardCollaborators::Shown(GuestAddr group) {
  std::set<std::int32_t> ids;
  const GuestAddr layout = Guest_ReadU32(group + sprite_group::kLayout);
  if (layout == 0) return ids;
  const std::int32_t count = Guest_ReadI32(layout);
  const GuestAddr visible = Guest_ReadU32(group + sprite_group::kVisible);
  for (std::int32_t i = 0; i < count; ++i) {
    // The layout starts with its element count, and the pointer at layout+4 leads to an array of
    // kSpriteElementSize-byte elements whose id is at +4.
    const GuestAddr e = Guest_ReadU32(layout + 4) + kSpriteElementSize * static_cast<GuestAddr>(i);
    // Visibility is a bitmask. Element i is bit i%32 of word i/32, so element 37 is bit 5 of the
    // second word.
    if ((Guest_ReadU32(visible + 4 * static_cast<GuestAddr>(i / 32)) >> (i % 32) & 1) != 0) ids.insert(Guest_ReadI32(e + 4));
  }
  return ids;
}

std::optional<std::pair<std::int32_t, std::int32_t>> CardCollaborators::Offset(GuestAddr group, std::int32_t id) {
  const GuestAddr layout = Guest_ReadU32(group + sprite_group::kLayout);
  if (layout == 0) return std::nullopt;
  const std::int32_t count = Guest_ReadI32(layout);
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr e = Guest_ReadU32(layout + 4) + kSpriteElementSize * static_cast<GuestAddr>(i);
    if (Guest_ReadI32(e + 4) != id) continue;
    // The offsets are a parallel array of {x, y} int pairs, 8 bytes for each element index.
    const GuestAddr offset = Guest_ReadU32(group + sprite_group::kOffsets) + 8 * static_cast<GuestAddr>(i);
    return std::pair{Guest_ReadI32(offset), Guest_ReadI32(offset + 4)};
  }
  return std::nullopt;
}

// Each BeginPacket the recorder logged counts as one group draw.
std::size_t CardCollaborators::Draws() const { return gs_.Of("BeginPacket").size(); }

}  // namespace qmr::test
