#pragma once
// The model and map viewers, started by the entry when QMR_MODEL_VIEW or
// QMR_MAP_VIEW is set; each runs its own window loop and returns the
// process's exit status.
int Viewer_RunModelView(const char* value);
int Viewer_RunMapView(const char* value);
