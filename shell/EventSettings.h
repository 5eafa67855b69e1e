#pragma once

// What makes an event and who hears of one, kept in the settings file: [detect] eventshare (the
// percent of the picture, in tenths, at which a second counts as an event) and [notify]
// camera<n>=1 for each camera (by device index) whose events pop up on the desktop. Kept by
// g_settings; a change is written behind the caller's back and told to its listeners.

// The threshold in percent of the picture, from 0.1 to 50; 1 unless set.
double EventShareSetting();
bool SetEventShareSetting(double percent);

// Off unless switched on.
bool NotifyCameraSetting(int device);
bool SetNotifyCameraSetting(int device, bool on);
