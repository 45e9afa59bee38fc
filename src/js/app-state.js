// Application state that several page areas read or assign. Loaded before
// every area script; the only script with top-level declarations, so each
// name is declared exactly once for the whole page.
'use strict';

// The library and the open book.
let books = [];
let activeBookId = null;
let manuscriptData = null;
let activeItemId = null;
let activeView = 'home';
let storageConfigured = false;
let libraryRecoveryError = '';

// Saving: the pending autosave, its generation and the newest save request.
let autosaveTimer = null;
let autosaveGeneration = 0;
let latestSaveRequest = 0;

// The shared delete confirmation: the book or the binder item it asks about.
let pendingBookId = null;
let pendingDeletionId = null;

// The editor surface that formatting applies to: 'body' or 'title'.
let activeEditorSurface = 'body';

// Settings: the library's typography (the settings area fills in its
// defaults), the writing macros and the settings screen's open tab.
let typographySettings = null;
let textMacros = [];
let settingsCategory = 'appearance';

// Google Drive, as read from the native side at start-up.
let googleDriveConnected = false;
let googleDriveAccountEmail = '';
let googleDriveExcludedBookIds = new Set();
let googleDriveAutoSyncEnabled = false;

// Split screen: whether the pane is open, its document and that document's book.
let isSplitScreen = false;
let secondaryItemId = null;
let secondaryBookId = null;

// The open suggestion list of the mentions, or null.
let characterMentionState = null;

// Writing check: the run number (every body edit invalidates a running check),
// whether a check is running, and the marks captured before the body's input.
let writingCheckRunId = 0;
let writingCheckInFlight = false;
let writingCheckMarksBeingEdited = [];
