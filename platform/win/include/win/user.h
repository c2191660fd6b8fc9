// Windows, window classes, messages, menus and the common file and colour
// dialogs, kept in-process. Nothing here talks to a display: a window is a
// record with a procedure, a title, a size and one device context; the GL layer
// puts a real surface behind it when it wants one. Nothing blocks, so the host
// runs headless.
#pragma once
#include <optional>
#include <string>

#include "win/base.h"

// What the GL layer needs of a window, first, so it can build against them.
WIN_EXPORT HDC WINAPI GetDC(HWND hWnd);
WIN_EXPORT HWND WINAPI WindowFromDC(HDC hDC);
WIN_EXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
WIN_EXPORT int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
WIN_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd);

// ---------------------------------------------------------------------------
// Constants
#ifndef MAKEINTATOM
#define MAKEINTATOM(i) ((LPCSTR)(ULONG_PTR)((WORD)(i)))
#endif
#ifndef MAKELPARAM
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#endif

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define CW_USEDEFAULT ((int)0x80000000)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA (-21)

#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_RIGHTJUSTIFY 0x00004000L

// Common dialog flags and errors.
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_DIALOGFAILURE 0xFFFF
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// ---------------------------------------------------------------------------
// Types
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-ended texts, ended by an empty text
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

typedef struct tagCHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 colours
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} CHOOSECOLORA, *LPCHOOSECOLORA;

// ---------------------------------------------------------------------------
// Window classes
WIN_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
WIN_EXPORT ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
WIN_EXPORT BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
WIN_EXPORT int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);

// Windows
WIN_EXPORT HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                       HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                       LPVOID lpParam);
// Wide texts become ANSI bytes: characters below 256 as themselves, others '?'.
WIN_EXPORT HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                       HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                       LPVOID lpParam);
WIN_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd);
WIN_EXPORT BOOL WINAPI IsWindow(HWND hWnd);
WIN_EXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);  // hookable
WIN_EXPORT BOOL WINAPI UpdateWindow(HWND hWnd);
WIN_EXPORT BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
WIN_EXPORT BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
WIN_EXPORT HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
WIN_EXPORT BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
WIN_EXPORT int WINAPI GetWindowTextLengthA(HWND hWnd);
WIN_EXPORT int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
WIN_EXPORT BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
WIN_EXPORT DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
WIN_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
WIN_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
WIN_EXPORT BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                    UINT uFlags);
// No frames here: a window's rectangle is its client rectangle.
WIN_EXPORT BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
WIN_EXPORT HWND WINAPI GetParent(HWND hWnd);
WIN_EXPORT BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
WIN_EXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);  // hookable
WIN_EXPORT int WINAPI GetDlgCtrlID(HWND hWnd);
WIN_EXPORT BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
WIN_EXPORT UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
WIN_EXPORT LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
WIN_EXPORT LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WIN_EXPORT LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
WIN_EXPORT LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);

// Device contexts: one per window, the same value for the window's whole life.
// GetDC(NULL) gives the screen's context, which belongs to no window.
WIN_EXPORT HDC WINAPI GetWindowDC(HWND hWnd);
WIN_EXPORT int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// Activation and focus.
WIN_EXPORT BOOL WINAPI SetForegroundWindow(HWND hWnd);
WIN_EXPORT HWND WINAPI GetForegroundWindow();
WIN_EXPORT HWND WINAPI GetActiveWindow();
WIN_EXPORT HWND WINAPI SetFocus(HWND hWnd);
WIN_EXPORT HWND WINAPI GetFocus();

// Messages. SendMessageA calls the procedure at once on the caller's thread;
// posted messages wait in the queue of the thread that created the window.
WIN_EXPORT LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);  // hookable
WIN_EXPORT BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN_EXPORT void WINAPI PostQuitMessage(int nExitCode);
WIN_EXPORT BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg);
// Never waits: with nothing queued it hands out WM_QUIT and returns 0, since
// headless no input can arrive that would end the wait.
WIN_EXPORT BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WIN_EXPORT BOOL WINAPI TranslateMessage(const MSG* lpMsg);
WIN_EXPORT LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
WIN_EXPORT LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN_EXPORT LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg,
                                          WPARAM wParam, LPARAM lParam);

// Menus
WIN_EXPORT HMENU WINAPI CreateMenu();
WIN_EXPORT HMENU WINAPI CreatePopupMenu();
WIN_EXPORT BOOL WINAPI DestroyMenu(HMENU hMenu);  // with its submenus
WIN_EXPORT BOOL WINAPI IsMenu(HMENU hMenu);
WIN_EXPORT BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
WIN_EXPORT BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem,
                                   LPCSTR lpNewItem);
WIN_EXPORT BOOL WINAPI ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem,
                                   LPCSTR lpNewItem);
WIN_EXPORT BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);  // destroys a submenu
WIN_EXPORT BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);  // keeps a submenu
WIN_EXPORT BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);
WIN_EXPORT HMENU WINAPI GetMenu(HWND hWnd);
WIN_EXPORT BOOL WINAPI DrawMenuBar(HWND hWnd);
WIN_EXPORT int WINAPI GetMenuItemCount(HMENU hMenu);
WIN_EXPORT UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos);
WIN_EXPORT HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos);
// The item's state flags; for a submenu item the low byte holds the flags and
// the next byte the submenu's item count. (UINT)-1 when there is no such item.
WIN_EXPORT UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
WIN_EXPORT int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax,
                                     UINT flags);
WIN_EXPORT DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
WIN_EXPORT BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);

// Common dialogs: nothing is shown; each call takes the next scripted answer
// (see win::ScriptOpenFileName, win::ScriptChooseColor) or, with none, is
// cancelled.
WIN_EXPORT BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn);  // hookable
WIN_EXPORT BOOL WINAPI ChooseColorA(LPCHOOSECOLORA lpcc);        // hookable
WIN_EXPORT DWORD WINAPI CommDlgExtendedError();

// ---------------------------------------------------------------------------
// Services of this layer for the other stand-ins and the tests.
#define WIN_USER_API __attribute__((visibility("default")))

namespace win {

// What happened to a window, for the one hook a window may carry (the GL
// layer uses it to keep a real surface in step).
enum class WindowEvent { Shown, Hidden, Moved, Resized, TitleChanged, Destroyed };
using WindowHook = void (*)(HWND hwnd, WindowEvent event, void* context);
// Installs the window's hook, or removes it with a null hook. Destroyed comes
// while the window is still valid, after its procedure saw WM_NCDESTROY.
// False for a window that does not exist.
WIN_USER_API bool SetWindowHook(HWND hwnd, WindowHook hook, void* context);

// Queues a key message for the window with the keyboard focus (the focused
// window inside the foreground window, else the foreground window itself):
// WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP for Alt (18), F10 (121)
// and any key while Alt is held. The key-state side calls it for synthetic
// and real key events. False when no window is in the foreground or its
// queue is full.
WIN_USER_API bool PostKeyMessage(UINT vk, UINT scan_code, bool key_up, bool alt_down);

// Outside input (the GL layer's X windows: keys, a close request) is taken in
// by the installed pump, which PeekMessageA and GetMessageA run first, so key
// state and window messages follow the real keyboard as a message loop turns.
// One pump; null removes it. The pump may post messages and set key state.
using InputPump = void (*)();
WIN_USER_API void SetInputPump(InputPump pump);

// Scripted answers of the common dialogs, taken in order, one per call.
// A path (or colour) makes the dialog return TRUE with it; nullopt cancels.
WIN_USER_API void ScriptOpenFileName(std::optional<std::string> path);
WIN_USER_API void ScriptChooseColor(std::optional<COLORREF> rgb);
WIN_USER_API void ClearDialogScripts();

// What the last GetOpenFileNameA call was given.
struct OpenFileNameCall {
  int calls = 0;           // GetOpenFileNameA calls since the last reset
  bool has_filter = false;
  std::string filter;      // every byte through the ending pair of NULs
  std::string title;       // lpstrTitle, empty when null
  std::string initial_dir; // lpstrInitialDir, empty when null
  DWORD flags = 0;
  HWND owner = nullptr;
};
WIN_USER_API OpenFileNameCall LastOpenFileName();

// What the last ChooseColorA call was given.
struct ChooseColorCall {
  int calls = 0;
  COLORREF initial = 0;  // rgbResult on entry
  DWORD flags = 0;
  HWND owner = nullptr;
};
WIN_USER_API ChooseColorCall LastChooseColor();

// Destroys every window and menu, forgets registered classes, queued messages,
// dialog scripts and records: a fresh start for the stand-in host and tests.
WIN_USER_API void ResetUserState();

}  // namespace win
