#include "platform/terminal/host_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/terminal/keymap.h"
#include "platform/system/process.h"
// term.h defines many short lower-case macros; it comes last and stays in this file.
#include <term.h>

namespace {

constexpr int kEscDelayMs = 25;    // how long an ESC waits for the rest of a key
constexpr int kMaxReadsPerPump = 256;  // keys taken in one pump, so a flood cannot hold the door
constexpr int kPcColours = 16;
constexpr int kPcBackgrounds = 8;
constexpr uint8_t kBlankAttribute = 0x07;  // grey on black, which pair 0 shows
// Set to 1, ncurses draws lines as Unicode in a UTF-8 program (as it does by itself for a few
// terminal types); set to 0, always through the terminal's alternate character set.
constexpr const char* kUtf8AcsVariable = "NCURSES_NO_UTF8_ACS";

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown, grey) in curses.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode {
  None,     // a monochrome terminal: bright as bold, a background as reverse
  Eight,    // 8 colours: bright foregrounds as bold
  Sixteen,  // 16 colours: bright foregrounds as colours 8-15
};

int PutByte(int c) { return std::fputc(c, stdout); }

// tigetstr answers -1 for a name that is no string capability.
bool Valid(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// Written to stdout (flushed by the caller), after whatever ncurses has sent.
void Emit(const char* capability) {
  if (Valid(capability) && capability[0] != '\0') tputs(capability, 1, PutByte);
}

// Empties a capability where ncurses keeps it, so that ncurses no longer sends it.
void Blank(char* capability) {
  if (Valid(capability)) capability[0] = '\0';
}

// A terminfo entry that is installed and can place the cursor: one that cannot (TERM=dumb)
// cannot show the PC screen. (newterm itself would read the entry only once, but a newterm
// on an entry that is not installed leaves its half-made screen behind on the heap.)
bool Usable(const char* type) {
  int error = 0;
  if (setupterm(type, 1, &error) != OK) return false;
  bool addressable = Valid(tigetstr("cup"));
  del_curterm(cur_term);
  return addressable;
}

// Whether TERM names an entry that is installed at all (for saying what is wrong with it).
bool Installed(const char* type) {
  int error = 0;
  if (setupterm(type, 1, &error) != OK) return false;
  del_curterm(cur_term);
  return true;
}

// Notes for the sysop, said on stderr once the terminal is given back (before, they would be
// drawn over at once).
class Notes {
 public:
  template <typename... Parts>
  void Add(const Parts&... parts) {
    Put(program_invocation_short_name);
    Put(": ");
    (Put(parts), ...);
    Put("\n");
  }
  void Say() {
    if (length_ == 0) return;
    size_t at = 0;
    while (at < length_) {
      ssize_t n = write(2, text_.data() + at, length_ - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    length_ = 0;
  }

 private:
  void Put(const char* s) {
    while (*s != '\0' && length_ < text_.size()) text_[length_++] = *s++;
  }
  void Put(int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    Put(digits);
  }
  std::array<char, 768> text_{};
  size_t length_ = 0;
};

// Why TERM itself could not be used, as words for the sysop.
void DescribeTerm(const char* term, Notes& notes, const char* outcome, const char* type = "") {
  if (term == nullptr || term[0] == '\0')
    notes.Add("TERM is not set", outcome, type);
  else if (Installed(term))
    notes.Add("the terminal type '", term, "' (TERM) cannot place the cursor", outcome, type);
  else
    notes.Add("the terminal type '", term, "' (TERM) is unknown here: it has no terminfo entry", outcome, type);
}

class HostTerminal final : public TerminalHost {
 public:
  bool Start() {
    // Only the character set matters here (the glyphs and the keys); the other categories of
    // the locale would be a dozen files read at every start.
    std::setlocale(LC_CTYPE, "");
    // The terminal's own character set is the sysop's locale's: one that is not UTF-8 is sent
    // no UTF-8 byte (below). The program itself reads and converts in UTF-8 all the same.
    plainGlyphs_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
    if (plainGlyphs_) std::setlocale(LC_CTYPE, "C.UTF-8");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    const char* term = std::getenv("TERM");
    const char* type = ChooseTerminalType(term, Usable);
    if (type == nullptr) {
      // Nothing to draw with: the program runs headless, and says why at once.
      Notes now;
      DescribeTerm(term, now, ", and none of xterm-256color, xterm, vt100 is installed; the local screen is off");
      now.Say();
      return false;
    }
    if (type != term) DescribeTerm(term, notes_, "; the local screen was drawn as ", type);

    // The line-drawing set goes out as the terminal's alternate character set, also in the
    // program's UTF-8 (ncurses would send Unicode lines to some terminal types, or when the
    // sysop's environment asks for it); the setting is read here, once.
    std::array<char, 16> acsSetting{};
    const char* sysopAcs = std::getenv(kUtf8AcsVariable);
    if (sysopAcs != nullptr) std::strncpy(acsSetting.data(), sysopAcs, acsSetting.size() - 1);
    if (plainGlyphs_) setenv(kUtf8AcsVariable, "0", 1);
    screen_ = newterm(type, stdout, stdin);
    if (plainGlyphs_) {  // what runs later (the sysop's shell) gets the sysop's own setting
      if (sysopAcs != nullptr)
        setenv(kUtf8AcsVariable, acsSetting.data(), 1);
      else
        unsetenv(kUtf8AcsVariable);
    }
    if (screen_ == nullptr) return false;
    // ncurses would look for typeahead while it updates and send what it has so far when a
    // key waits; the door's screens are small, and a key waits the moment a screen takes.
    typeahead(-1);
    // The terminal's modes before anything is sent: a change of modes waits until the
    // terminal has taken all output so far.
    raw();
    noecho();
    nonl();
    // Alt keys. In meta mode (smm, which meta() sends) xterm in a UTF-8 locale sends Alt-D as
    // a plain "d" or as "ä", a letter the sysop could have typed; out of it, as ESC d, which the
    // matcher takes as Alt-D. So a UTF-8 terminal is taken out of meta mode while the program
    // has it, and put back in (as xterm starts) when the terminal is handed back.
    if (utf8) {
      const char* on = tigetstr("smm");
      if (Valid(on)) std::strncpy(metaOn_.data(), on, metaOn_.size() - 1);
      Blank(tigetstr("smm"));
      metaOff_ = tigetstr("rmm");
    }
    meta(stdscr, TRUE);  // eight-bit input all the same: UTF-8 needs it
    nodelay(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    matcher_.eightBitMeta = !utf8;
    ShownBlank();
    StartColours();
    NoteSize();
    // The door's screen belongs in the terminal's normal screen, where the board and the
    // shell go on writing afterwards. newterm has queued the switch to the alternate screen:
    // the first endwin sends it, the program switches straight back, and both strings are
    // emptied so that ncurses never switches again (after a shell, or at the end).
    const char* leave = tigetstr("rmcup");
    std::array<char, 64> leaveCopy{};
    if (Valid(leave)) std::strncpy(leaveCopy.data(), leave, leaveCopy.size() - 1);
    Blank(tigetstr("smcup"));
    Blank(tigetstr("rmcup"));
    endwin();
    Emit(leaveCopy.data());
    // Leaving the alternate screen puts back the cursor of before; ncurses expects it home.
    const char* move = tigetstr("cup");
    if (Valid(move)) Emit(tiparm(move, 0, 0));
    Emit(metaOff_);  // in the same write: every write to the terminal at start-up is a wait
    std::fflush(stdout);
    MakeOneTimeTables();
    NoteLineDrawing();
    // Last: endwin takes the keypad out of its application mode, which the first key read
    // would then send again, in a write of its own just before the first screen.
    keypad(stdscr, TRUE);
    active_ = true;
    return true;
  }

  void Present(const VideoMemory& video, int column, int row, bool cursorVisible) override {
    latest_ = video;
    cursorColumn_ = column;
    cursorRow_ = row;
    cursorVisible_ = cursorVisible;
    if (active_ && !suspended_) Draw();
  }

  void Beep() override {
    if (active_ && !suspended_) beep();
  }

  int InputFd() override { return active_ ? 0 : -1; }

  void ReadKeys(KeyQueue& keys) override {
    if (!active_ || suspended_) return;
    // Byte by byte (getch, not get_wch): the matcher puts UTF-8 together itself, since
    // ncursesw's wide read throws away everything typed after a byte that is not UTF-8.
    for (int i = 0; i < kMaxReadsPerPump && keys.Room() >= 2; ++i) {
      int got = wgetch(stdscr);
      if (got == ERR) {
        if (i == 0 && HungUp()) {
          // The terminal is gone (its window closed) without a SIGHUP, as when it is not the
          // program's controlling terminal: the wait would wake for it forever. Nothing can
          // be shown or typed any more, so the program ends as on SIGHUP.
          active_ = false;
          RequestStop();
          return;
        }
        if (!KeyPending(matcher_)) return;
        // An ESC (or ESC [ / ESC O) so far: a key that follows within the ESC delay
        // belongs to it (Alt-D is ESC d), otherwise it was the ESC key.
        wtimeout(stdscr, kEscDelayMs);
        got = wgetch(stdscr);
        nodelay(stdscr, TRUE);
        if (got == ERR) {
          KeyExpire(matcher_, keys);
          return;
        }
      }
      if (got == KEY_RESIZE) {
        NoteSize();
        Redraw();
        continue;
      }
      KeyFeed(matcher_, got >= KEY_MIN ? KeyInputKind::KeyCode : KeyInputKind::Byte, static_cast<uint32_t>(got), keys);
    }
  }

  void Suspend() override {
    if (!active_ || suspended_) return;
    def_prog_mode();
    endwin();
    CursorWhereTheProgramLeftIt();  // the shell starts below the program's last line
    Emit(tigetstr("cnorm"));
    Emit(metaOn_.data());
    std::fflush(stdout);
    suspended_ = true;
  }

  void Resume() override {
    if (!active_ || !suspended_) return;
    reset_prog_mode();
    Emit(metaOff_);
    std::fflush(stdout);
    suspended_ = false;
    Redraw();
  }

  void Shutdown() override {
    if (!active_) return;
    active_ = false;
    bool wasSuspended = suspended_;  // the shell has the terminal in its own modes already
    if (!suspended_) endwin();
    suspended_ = false;
    CursorWhereTheProgramLeftIt();
    Emit(tigetstr("cnorm"));
    if (!wasSuspended) Emit(metaOn_.data());
    std::fflush(stdout);
    notes_.Say();
  }

  bool Headless() const override { return false; }

  void ShownSize(int& width, int& height) const override {  // term.h has "columns" and "lines"
    width = COLS < kScreenColumns ? COLS : kScreenColumns;
    height = LINES < kScreenRows ? LINES : kScreenRows;
  }

 private:
  // endwin leaves the cursor on the terminal's bottom row; what comes next (the board, the
  // sysop's shell) expects it where the program left it.
  void CursorWhereTheProgramLeftIt() {
    const char* move = tigetstr("cup");
    if (Valid(move) && cursorColumn_ < columnsShown_ && cursorRow_ < rowsShown_)
      Emit(tiparm(move, cursorRow_, cursorColumn_));
  }

  // A terminal smaller than the PC screen shows only its top left part: said once.
  void NoteSize() {
    if (sizeNoted_ || (COLS >= kScreenColumns && LINES >= kScreenRows)) return;
    sizeNoted_ = true;
    notes_.Add("the terminal was ", COLS, " columns by ", LINES, " rows, smaller than the local screen's ",
               kScreenColumns, " by ", kScreenRows, ": the screen was cut");
  }

  static bool HungUp() {
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  void StartColours() {
    if (!has_colors() || start_color() == ERR) return;
    // Pair 0 is grey on black, the PC's normal colours (the pair numbers below are arranged
    // so that this combination falls on it).
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= kPcColours * kPcBackgrounds) {
      colourMode_ = ColourMode::Sixteen;
    } else if (COLOR_PAIRS >= 8 * kPcBackgrounds) {
      colourMode_ = ColourMode::Eight;
    } else {
      return;
    }
    int foregrounds = colourMode_ == ColourMode::Sixteen ? kPcColours : 8;
    for (int bg = 0; bg < kPcBackgrounds; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        short pair = PairFor(fg, bg);
        short curFg = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        if (pair != 0) init_pair(pair, curFg, kCursesColour[bg]);
      }
  }

  // Two things ncurses does only once a program has been through endwin, and what it and the
  // C library make on the heap at first use, done here at start-up:
  // - until the first endwin, ncurses sends every cursor motion at once, so a screen goes out
  //   in one write() per row; after it, an update is a write or two. Nothing shows (the
  //   alternate-screen strings are empty) but a repaint of the blank screen.
  // - the tables of its scrolling optimisation, made at the first update that is no full
  //   repaint, and the character set's converter, made at the first key decoded.
  // (The colour pairs are all made above for the same reason: ncurses allocates for each.)
  void MakeOneTimeTables() {
    wrefresh(stdscr);  // back in program mode: a full repaint (the one a new window asks for too)
    doupdate();  // an ordinary update
    std::mblen(nullptr, 0);
    std::mblen("a", 1);
  }

  // The letters of the line-drawing set that the terminal has: its acsc pairs each a letter
  // of the set and what the terminal sends for it.
  void NoteLineDrawing() {
    lineDrawing_.fill(false);
    const char* pairs = tigetstr("acsc");
    if (!Valid(pairs)) return;
    for (size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2)
      lineDrawing_[static_cast<uint8_t>(pairs[i])] = true;
  }

  // Pair numbers run over foreground and background, with grey on black as pair 0.
  short PairFor(int fg, int bg) const {
    int foregrounds = colourMode_ == ColourMode::Sixteen ? kPcColours : 8;
    return static_cast<short>((bg * foregrounds + fg) ^ 7);
  }

  cchar_t Cell(uint8_t character, uint8_t attribute) const {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    switch (colourMode_) {
      case ColourMode::Sixteen:
        pair = PairFor(fg, bg);
        break;
      case ColourMode::Eight:
        pair = PairFor(fg & 7, bg);
        if (fg & 8) attrs |= A_BOLD;
        break;
      case ColourMode::None:
        if (fg & 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
        break;
    }
    if (attribute & 0x80) attrs |= A_BLINK;
    wchar_t glyph[2] = {character == 0 ? L' ' : static_cast<wchar_t>(kCp437ToUnicode[character]), 0};
    if (plainGlyphs_) {
      // Lines, corners, shades and the few signs of the line-drawing set through it, where the
      // terminal's set has them (ncurses would put in Unicode for the others); every other
      // glyph as its nearest ASCII character.
      const char letter = kCp437LineDrawing[character];
      if (letter != ' ' && lineDrawing_[static_cast<uint8_t>(letter)]) {
        glyph[0] = static_cast<wchar_t>(letter);
        attrs |= A_ALTCHARSET;
      } else {
        glyph[0] = static_cast<wchar_t>(kCp437Ascii[character]);
      }
    }
    cchar_t cell;
    setcchar(&cell, glyph, attrs, pair, nullptr);
    return cell;
  }

  bool Unchanged(size_t i) const {
    return shownValid_ && latest_[i] == shown_[i] && latest_[i + 1] == shown_[i + 1];
  }

  // Draws the cells that changed since the last time (all after a redraw), one refresh.
  void Draw() {
    columnsShown_ = COLS < kScreenColumns ? COLS : kScreenColumns;
    rowsShown_ = LINES < kScreenRows ? LINES : kScreenRows;
    std::array<cchar_t, kScreenColumns> run;
    for (int row = 0; row < rowsShown_; ++row) {
      size_t rowStart = static_cast<size_t>(row * kScreenColumns * 2);
      for (int column = 0; column < columnsShown_;) {
        if (Unchanged(rowStart + static_cast<size_t>(column) * 2)) {
          ++column;
          continue;
        }
        int first = column, length = 0;
        for (; column < columnsShown_ && !Unchanged(rowStart + static_cast<size_t>(column) * 2); ++column) {
          size_t i = rowStart + static_cast<size_t>(column) * 2;
          run[static_cast<size_t>(length++)] = Cell(latest_[i], latest_[i + 1]);
        }
        // Each run of changed cells goes into the window as it is, in one call; the cursor
        // does not move on, so the terminal's bottom right cell takes no care either.
        mvwadd_wchnstr(stdscr, row, first, run.data(), length);
      }
    }
    shown_ = latest_;
    shownValid_ = true;
    bool cursorOnScreen = cursorColumn_ >= 0 && cursorColumn_ < columnsShown_ && cursorRow_ >= 0 &&
                          cursorRow_ < rowsShown_;
    if (cursorOnScreen) wmove(stdscr, cursorRow_, cursorColumn_);
    // curs_set sends at once, in a write of its own: a cursor that goes is hidden before the
    // screen is drawn, one that comes is shown once it is drawn.
    bool showCursor = cursorVisible_ && cursorOnScreen;
    if (!showCursor) curs_set(0);
    wrefresh(stdscr);
    if (showCursor) curs_set(1);
  }

  // The whole screen again: after a shell, or when the terminal's size changed.
  void Redraw() {
    werase(stdscr);
    ShownBlank();
    clearok(curscr, TRUE);
    Draw();
  }

  // The window holds blanks in the PC's normal colours (grey on black, pair 0): as it is made,
  // and after werase. A cell the screen has the same way need not be drawn over it.
  void ShownBlank() {
    for (size_t i = 0; i < shown_.size(); i += 2) {
      shown_[i] = ' ';
      shown_[i + 1] = kBlankAttribute;
    }
    shownValid_ = true;
  }

  bool plainGlyphs_ = false;  // the terminal's character set is not UTF-8
  std::array<bool, 256> lineDrawing_{};  // the line-drawing letters the terminal has
  SCREEN* screen_ = nullptr;
  Notes notes_;
  bool sizeNoted_ = false;
  bool active_ = false;
  bool suspended_ = false;
  ColourMode colourMode_ = ColourMode::None;
  KeyMatcher matcher_;
  std::array<char, 32> metaOn_{};     // smm, sent when the terminal is handed back
  const char* metaOff_ = nullptr;     // rmm, sent when the program takes the terminal
  VideoMemory latest_{};  // the screen as the console last presented it
  VideoMemory shown_{};   // what the terminal shows
  bool shownValid_ = false;
  int cursorColumn_ = 0, cursorRow_ = 0;
  bool cursorVisible_ = true;
  int columnsShown_ = kScreenColumns, rowsShown_ = kScreenRows;
};

HostTerminal hostTerminal;

}  // namespace

const char* ChooseTerminalType(const char* term, bool (*usable)(const char* type)) {
  if (term != nullptr && term[0] != '\0' && usable(term)) return term;
  for (const char* type : kFallbackTerminals)
    if (usable(type)) return type;
  return nullptr;
}

TerminalHost* StartHostTerminal() { return hostTerminal.Start() ? &hostTerminal : nullptr; }
