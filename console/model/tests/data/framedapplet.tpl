<table width=%!FrameWidth!%><tr><td height=%!FrameSize!%>%!HTMLTitle!%</td></tr></table>
<applet archive=%!Archive!%.jar code=%!Class!%.class width=%!CaptureWidth!% height=%!CaptureHeight!%>
<param name=CGI_NAME value="%!CGIName!%?%!CGIParams!%">
%!if_Audio!%
<param name=AUDIO_CGI_NAME value="%!ACGIName!%?-encode%!AudioBitRate!%">
%!fi_Audio!%
<param name=SERVER_PERIOD value="%!FrameRate!%">
<param name=COMPRESSION value="%!Compression!%">
<param name=DEVICE value="%!DeviceNum!%">
<param name=CAMERA value="%!CamIndex!%">
<param name=PRIVACY value="%!PrivacyVal!%">
<param name=PAGE_INFO value="%!PageInfo!%">
</applet>
