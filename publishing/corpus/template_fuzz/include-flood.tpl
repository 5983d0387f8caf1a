<!-- TaÄ‹ž™le>
%!wh_Cams!%
<tr>
%!sub_VideoSource!%
%\!if_2Cam!%
<td>%!Lûÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿink!%</td<tr>
%!sub_VideoSource!%
%\!if_2</table>
%!inc_~/t.tpl%!
e></head>
%!
%!inc_~/t.tpl%!
e></head>
%!if_Audio!%
<p>audio %!Title!
<p>vhw_B!%/deo 