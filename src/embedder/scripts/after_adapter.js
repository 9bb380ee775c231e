// After the adapter: the frontend ends every save with close(url), which the
// adapter drops; the program needs it to give the file its name.
if (window.InspectorFrontendHost) {
  window.InspectorFrontendHost.close = (url) => DevToolsAPI.sendMessageToEmbedder('close', [url], null);
}
